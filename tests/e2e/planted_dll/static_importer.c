// Imports one function of each DLL the programs delay-load, as plain static imports: the
// planted-DLL test's proof that a DLL planted beside a program is loaded when the program
// imports it the ordinary way. It never calls them.
#include <winsock2.h>
#include <windows.h>
#include <bcrypt.h>
#include <dxgi.h>
#include <iphlpapi.h>
#include <softpub.h>
#include <userenv.h>
#include <wincrypt.h>
#include <winhttp.h>

int main(int argc, char** argv) {
  (void)argv;
  if (argc > 1000) {
    GetFileVersionInfoSizeW(L"", NULL);
    WinVerifyTrust(NULL, NULL, NULL);
    CertCloseStore(NULL, 0);
    BCryptCloseAlgorithmProvider(NULL, 0);
    GetAdaptersAddresses(0, 0, NULL, NULL, NULL);
    WinHttpCloseHandle(NULL);
    CreateDXGIFactory(NULL, NULL);
    GetUserProfileDirectoryW(NULL, NULL, NULL);
  }
  return 0;
}
