/*
 * Loads the shared libraries the program depends on at run time and checks what it needs from
 * them: pdfium must export every function the program calls, and the ONNX Runtime beside the
 * binary must report a version of at least 1.23 and serve API version 23. Library ties each dlopen
 * handle to a scope, so a handle is closed however a test ends.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace corvelle {
namespace {

// Opens a shared library as the program does: lazy binding, local symbols, plus `extra_flags`.
struct Library {
  // The handle stays null when dlopen fails, and each test asserts on it before use so that
  // dlerror explains the failure.
  explicit Library(const std::string& path, int extra_flags = 0)
      : handle(::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL | extra_flags)) {}
  // A failed open leaves nothing to close, so a null handle is skipped.
  ~Library() {
    if (handle != nullptr) {
      ::dlclose(handle);
    }
  }
  // Copies are refused so that two objects never close the same handle.
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  void* handle;
};

TEST(RuntimeLibraries, PdfiumHasEveryFunctionTheProgramCalls) {
  const Library pdfium(std::string(CORVELLE_SOURCE_DIR) + "/pdfium/lib/libpdfium.so");
  ASSERT_NE(pdfium.handle, nullptr) << ::dlerror();
  // EXPECT rather than ASSERT, so one run reports every missing name, not just the first.
  for (const char* name : {"FPDF_InitLibrary",
                           "FPDF_DestroyLibrary",
                           "FPDF_LoadCustomDocument",
                           "FPDF_GetLastError",
                           "FPDF_CloseDocument",
                           "FPDF_GetPageCount",
                           "FPDF_LoadPage",
                           "FPDF_ClosePage",
                           "FPDF_GetPageWidthF",
                           "FPDF_GetPageHeightF",
                           "FPDFPage_CountObjects",
                           "FPDFPage_GetObject",
                           "FPDFPageObj_GetType",
                           "FPDFPageObj_GetRotatedBounds",
                           "FPDFPageObj_GetMatrix",
                           "FPDFFormObj_CountObjects",
                           "FPDFFormObj_GetObject",
                           "FPDFPage_GetRotation",
                           "FPDFText_LoadPage",
                           "FPDFText_ClosePage",
                           "FPDFText_CountChars",
                           "FPDFText_GetUnicode",
                           "FPDFText_GetLooseCharBox",
                           "FPDFText_GetCharAngle",
                           "FPDFText_IsGenerated",
                           "FPDFBitmap_CreateEx",
                           "FPDFBitmap_FillRect",
                           "FPDF_RenderPageBitmapWithMatrix",
                           "FPDFBitmap_GetBuffer",
                           "FPDFBitmap_GetStride",
                           "FPDFBitmap_GetWidth",
                           "FPDFBitmap_GetHeight",
                           "FPDFBitmap_Destroy"}) {
    // A null result from dlsym means the symbol is absent; streaming the name identifies which
    // one.
    EXPECT_NE(::dlsym(pdfium.handle, name), nullptr) << name;
  }
}

// Mirrors the two leading function pointers of ONNX Runtime's OrtApiBase in their order;
// reordering them would call the wrong function through the cast pointer.
struct OrtApiBase {
  const void* (*GetApi)(std::uint32_t version);
  const char* (*GetVersionString)();
};

TEST(RuntimeLibraries, OnnxRuntimeNextToTheProgramIsAtLeast1_23) {
  // The program never unloads ONNX Runtime, whose start-up allocations live as long as it does.
  const Library ort(std::string(CORVELLE_BINARY_DIR) + "/libonnxruntime.so", RTLD_NODELETE);
  ASSERT_NE(ort.handle, nullptr) << ::dlerror();
  // OrtGetApiBase is the single entry point looked up by name; the version and the API table are
  // both reached through the struct it returns.
  void* entry = ::dlsym(ort.handle, "OrtGetApiBase");
  ASSERT_NE(entry, nullptr);
  const auto get_api_base = reinterpret_cast<const OrtApiBase* (*)()>(entry);
  const OrtApiBase* base = get_api_base();
  const std::string version = base->GetVersionString();
  const auto dot = version.find('.');
  ASSERT_NE(dot, std::string::npos) << version;
  // For "1.23.0", the major part is stoi("1") = 1, and stoi("23.0") stops at the dot, giving a
  // minor of 23.
  const int major = std::stoi(version.substr(0, dot));
  const int minor = std::stoi(version.substr(dot + 1));
  // "2.0.0" passes on its major alone, while "1.22.1" fails on its minor.
  EXPECT_TRUE(major > 1 || (major == 1 && minor >= 23)) << version;
  // Asks for the version 23 API table; a null pointer means this library does not serve it.
  EXPECT_NE(base->GetApi(23), nullptr);
}

}  // namespace
}  // namespace corvelle
