#include "win/pipe_process.h"

namespace win {

BOOL CreatePipe(HANDLE* read, HANDLE* write, SECURITY_ATTRIBUTES* attributes, DWORD size) {
  return ::CreatePipe(read, write, attributes, size);
}
BOOL SetHandleInformation(HANDLE h, DWORD mask, DWORD flags) { return ::SetHandleInformation(h, mask, flags); }
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* attributes, DWORD disposition,
                   DWORD flags, HANDLE templateFile) {
  return ::CreateFileW(name, access, share, attributes, disposition, flags, templateFile);
}
BOOL InitializeProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD count, DWORD flags, SIZE_T* size) {
  return ::InitializeProcThreadAttributeList(list, count, flags, size);
}
BOOL UpdateProcThreadAttribute(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD flags, DWORD_PTR attribute, void* value,
                               SIZE_T size, void* previous, SIZE_T* returnSize) {
  return ::UpdateProcThreadAttribute(list, flags, attribute, value, size, previous, returnSize);
}
void DeleteProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list) { ::DeleteProcThreadAttributeList(list); }
BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, OVERLAPPED* overlapped) {
  return ::WriteFile(file, data, size, written, overlapped);
}
BOOL ReadFile(HANDLE file, void* data, DWORD size, DWORD* read, OVERLAPPED* overlapped) {
  return ::ReadFile(file, data, size, read, overlapped);
}
BOOL PeekNamedPipe(HANDLE pipe, void* buffer, DWORD size, DWORD* read, DWORD* available, DWORD* leftInMessage) {
  return ::PeekNamedPipe(pipe, buffer, size, read, available, leftInMessage);
}
DWORD WaitForSingleObject(HANDLE h, DWORD ms) { return ::WaitForSingleObject(h, ms); }
BOOL TerminateProcess(HANDLE process, UINT exitCode) { return ::TerminateProcess(process, exitCode); }
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) { return ::GetExitCodeProcess(process, exitCode); }
DWORD GetLastError() { return ::GetLastError(); }

}  // namespace win
