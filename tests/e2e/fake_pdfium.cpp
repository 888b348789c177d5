// A stand-in PDFium library that exports every function the program needs except
// FPDFBitmap_Destroy, so that loading it must fail at symbol resolution.

extern "C" {

// With C linkage each name is exported unmangled and without its parameter types, so a dynamic
// symbol lookup matches on the name alone and void* can serve for every handle and struct pointer.
void FPDF_InitLibrary() {}
void FPDF_DestroyLibrary() {}
// Every body returns a fixed value at once and keeps no state, so a run that went past symbol
// resolution would get null handles and zero counts.
void* FPDF_LoadCustomDocument(void*, const char*) {
  return nullptr;
}
unsigned long FPDF_GetLastError() {
  return 1;
}
void FPDF_CloseDocument(void*) {}
int FPDF_GetPageCount(void*) {
  return 0;
}
void* FPDF_LoadPage(void*, int) {
  return nullptr;
}
void FPDF_ClosePage(void*) {}
float FPDF_GetPageWidthF(void*) {
  return 0;
}
float FPDF_GetPageHeightF(void*) {
  return 0;
}
int FPDFPage_CountObjects(void*) {
  return 0;
}
void* FPDFPage_GetObject(void*, int) {
  return nullptr;
}
int FPDFPageObj_GetType(void*) {
  return 0;
}
int FPDFPageObj_GetRotatedBounds(void*, void*) {
  return 0;
}
int FPDFPageObj_GetMatrix(void*, void*) {
  return 0;
}
int FPDFFormObj_CountObjects(void*) {
  return -1;
}
void* FPDFFormObj_GetObject(void*, unsigned long) {
  return nullptr;
}
int FPDFPage_GetRotation(void*) {
  return 0;
}
void* FPDFText_LoadPage(void*) {
  return nullptr;
}
void FPDFText_ClosePage(void*) {}
int FPDFText_CountChars(void*) {
  return 0;
}
unsigned int FPDFText_GetUnicode(void*, int) {
  return 0;
}
int FPDFText_GetLooseCharBox(void*, int, void*) {
  return 0;
}
float FPDFText_GetCharAngle(void*, int) {
  return -1;
}
int FPDFText_IsGenerated(void*, int) {
  return -1;
}
// Bitmap creation and its accessors resolve, so a loader that looks these names up in order gets
// this far before its lookup fails.
void* FPDFBitmap_CreateEx(int, int, int, void*, int) {
  return nullptr;
}
int FPDFBitmap_FillRect(void*, int, int, int, int, unsigned long) {
  return 0;
}
void FPDF_RenderPageBitmapWithMatrix(void*, void*, const void*, const void*, int) {}
void* FPDFBitmap_GetBuffer(void*) {
  return nullptr;
}
int FPDFBitmap_GetStride(void*) {
  return 0;
}
int FPDFBitmap_GetWidth(void*) {
  return 0;
}
int FPDFBitmap_GetHeight(void*) {
  return 0;
}

}  // extern "C"
