/*
 * These declarations must match PDFium's own C layouts and signatures exactly, since pdfium.cpp
 * casts each dlsym result to these pointer types and nothing checks them. Handles are pointers to
 * structs that are declared and never defined, so they can only be passed back to PDFium.
 */
#pragma once

// Our own declarations of the PDFium C interface, for the functions the pdf module calls. PDFium
// is opened with dlopen and never linked, so no PDFium header is used. Included only by the pdf
// module's source files.

namespace corvelle::pdf::pdfium {

using FPDF_BOOL = int;
using FPDF_DWORD = unsigned long;
using FPDF_BYTESTRING = const char*;

struct fpdf_document_t;
struct fpdf_page_t;
struct fpdf_textpage_t;
struct fpdf_pageobject_t;
struct fpdf_bitmap_t;
using FPDF_DOCUMENT = fpdf_document_t*;
using FPDF_PAGE = fpdf_page_t*;
using FPDF_TEXTPAGE = fpdf_textpage_t*;
using FPDF_PAGEOBJECT = fpdf_pageobject_t*;
using FPDF_BITMAP = fpdf_bitmap_t*;

// PDFium reads the file through this: it calls m_GetBlock with m_Param to copy `size` bytes from
// `position` into `buffer`, within m_FileLen bytes in all, and takes nonzero as success.
struct FPDF_FILEACCESS {
  unsigned long m_FileLen;
  int (*m_GetBlock)(void* param, unsigned long position, unsigned char* buffer, unsigned long size);
  void* m_Param;
};

// Fields in PDFium's order; read_chars and make_char_box treat top and bottom as y-coordinates
// rising up the unturned page.
struct FS_RECTF {
  float left;
  float top;
  float right;
  float bottom;
};

struct FS_QUADPOINTSF {
  float x1, y1, x2, y2, x3, y3, x4, y4;
};

// Maps (x, y) to (a·x + c·y + e, b·x + d·y + f), as apply and then in page_model.cpp compute it.
struct FS_MATRIX {
  float a, b, c, d, e, f;
};

// Object type, bitmap format and render flag codes as PDFium defines them; their values must match
// the loaded library.
constexpr int kPageObjectImage = 3;
constexpr int kPageObjectForm = 5;
constexpr int kBitmapFormatBgra = 4;
constexpr int kRenderReverseByteOrder = 0x10;  // pixels come out red, green, blue, alpha

// Codes FPDF_GetLastError reports after a document fails to load.
constexpr unsigned long kErrSuccess = 0;
constexpr unsigned long kErrUnknown = 1;
constexpr unsigned long kErrFile = 2;
constexpr unsigned long kErrFormat = 3;
constexpr unsigned long kErrPassword = 4;
constexpr unsigned long kErrSecurity = 5;
constexpr unsigned long kErrPage = 6;

// The resolved PDFium functions; every pointer is set once a library counts as loaded.
struct Api {
  // Each pointer is filled by name in resolve_api, so their order here does not matter, but a
  // function added here also needs its resolve line there.
  void (*FPDF_InitLibrary)();
  void (*FPDF_DestroyLibrary)();
  FPDF_DOCUMENT (*FPDF_LoadCustomDocument)(FPDF_FILEACCESS*, FPDF_BYTESTRING password);
  unsigned long (*FPDF_GetLastError)();
  void (*FPDF_CloseDocument)(FPDF_DOCUMENT);
  int (*FPDF_GetPageCount)(FPDF_DOCUMENT);
  FPDF_PAGE (*FPDF_LoadPage)(FPDF_DOCUMENT, int page_index);
  void (*FPDF_ClosePage)(FPDF_PAGE);
  float (*FPDF_GetPageWidthF)(FPDF_PAGE);
  float (*FPDF_GetPageHeightF)(FPDF_PAGE);
  int (*FPDFPage_CountObjects)(FPDF_PAGE);
  FPDF_PAGEOBJECT (*FPDFPage_GetObject)(FPDF_PAGE, int index);
  int (*FPDFPageObj_GetType)(FPDF_PAGEOBJECT);
  FPDF_BOOL (*FPDFPageObj_GetRotatedBounds)(FPDF_PAGEOBJECT, FS_QUADPOINTSF*);
  FPDF_BOOL (*FPDFPageObj_GetMatrix)(FPDF_PAGEOBJECT, FS_MATRIX*);
  int (*FPDFFormObj_CountObjects)(FPDF_PAGEOBJECT form_object);
  FPDF_PAGEOBJECT (*FPDFFormObj_GetObject)(FPDF_PAGEOBJECT form_object, unsigned long index);
  int (*FPDFPage_GetRotation)(FPDF_PAGE);
  FPDF_TEXTPAGE (*FPDFText_LoadPage)(FPDF_PAGE);
  void (*FPDFText_ClosePage)(FPDF_TEXTPAGE);
  int (*FPDFText_CountChars)(FPDF_TEXTPAGE);
  unsigned int (*FPDFText_GetUnicode)(FPDF_TEXTPAGE, int index);
  FPDF_BOOL (*FPDFText_GetLooseCharBox)(FPDF_TEXTPAGE, int index, FS_RECTF*);
  float (*FPDFText_GetCharAngle)(FPDF_TEXTPAGE, int index);
  int (*FPDFText_IsGenerated)(FPDF_TEXTPAGE, int index);
  FPDF_BITMAP(*FPDFBitmap_CreateEx)
  (int width, int height, int format, void* first_scan, int stride);
  FPDF_BOOL(*FPDFBitmap_FillRect)
  (FPDF_BITMAP, int left, int top, int width, int height, FPDF_DWORD color);
  // flags takes bits such as kRenderReverseByteOrder, which turns the BGRA bitmap's pixels into
  // red, green, blue, alpha order.
  void (*FPDF_RenderPageBitmapWithMatrix)(FPDF_BITMAP, FPDF_PAGE, const FS_MATRIX*,
                                          const FS_RECTF* clipping, int flags);
  void* (*FPDFBitmap_GetBuffer)(FPDF_BITMAP);
  int (*FPDFBitmap_GetStride)(FPDF_BITMAP);
  int (*FPDFBitmap_GetWidth)(FPDF_BITMAP);
  int (*FPDFBitmap_GetHeight)(FPDF_BITMAP);
  void (*FPDFBitmap_Destroy)(FPDF_BITMAP);
};

}  // namespace corvelle::pdf::pdfium
