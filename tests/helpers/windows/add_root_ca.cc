// Makes the test CA (a PEM file, the one argument) trusted in the current user's Root store of the
// Wine prefix the tests run in; never used outside that private prefix.
#include <windows.h>
// After windows.h:
#include <wincrypt.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  HANDLE file =
      ::CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  std::string pem(65536, '\0');
  DWORD got = 0;
  ::ReadFile(file, pem.data(), static_cast<DWORD>(pem.size()), &got, nullptr);
  ::CloseHandle(file);
  pem.resize(got);
  DWORD size = 0;
  if (!::CryptStringToBinaryA(pem.c_str(), got, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                              nullptr))
    return 4;
  std::string der(size, '\0');
  ::CryptStringToBinaryA(pem.c_str(), got, CRYPT_STRING_BASE64HEADER,
                         reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr);
  HCERTSTORE root =
      ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (!root) return 5;
  const BOOL added = ::CertAddEncodedCertificateToStore(
      root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), size,
      CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  ::CertCloseStore(root, 0);
  if (!added) {
    std::fprintf(stderr, "the CA could not be added: %lu\n", ::GetLastError());
    return 6;
  }
  return 0;
}
