/*
 * Hashes bytes with a libcrypto loaded at run time, and reads the text of a seal into a Sealed.
 * The two functions share no state, and both report failure by throwing SealError. Parsing checks
 * the form of the seal only; the hashes in it are kept as read.
 */
#include "estimates/seal_file.h"

#include <dlfcn.h>
#include <openssl/evp.h>

#include <fstream>
#include <sstream>

namespace kostra {
namespace {

// OpenSSL's digest, looked up on the first hash, so that a run that hashes
// nothing does not load libcrypto (Debian's libssl3 gives it).
struct Digest {
  // decltype takes only the function's type from the header, so the program needs no link to
  // libcrypto.
  decltype(&::EVP_Digest) digest = nullptr;
  decltype(&::EVP_sha256) sha256 = nullptr;
};

const Digest& openSslDigest() {
  // Initialised once, so a failed lookup is kept too and later calls do not try again. The library
  // stays open because the pointers lead into it.
  static const Digest d = [] {
    Digest found;
    if (void* library = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL)) {
      found.digest = reinterpret_cast<decltype(found.digest)>(::dlsym(library, "EVP_Digest"));
      found.sha256 = reinterpret_cast<decltype(found.sha256)>(::dlsym(library, "EVP_sha256"));
    }
    return found;
  }();
  return d;
}

}  // namespace

std::string sha256(std::string_view bytes) {
  const Digest& openSsl = openSslDigest();
  if (!openSsl.digest || !openSsl.sha256) throw SealError("SHA-256 is not available: libcrypto.so.3 cannot be loaded");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (openSsl.digest(bytes.data(), bytes.size(), digest, &length, openSsl.sha256(), nullptr) != 1)
    throw SealError("SHA-256 is not available");
  static const char* const Hex = "0123456789abcdef";
  std::string out;
  // High half first: the byte 0x3f becomes "3f".
  for (unsigned int i = 0; i < length; ++i) out += {Hex[digest[i] >> 4], Hex[digest[i] & 15]};
  return out;
}

Sealed parseSeal(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SealError("cannot read the seal " + path);
  Sealed s;
  std::string line;
  if (!std::getline(in, line) || line != "KOSTRA SEAL 1") throw SealError(path + " is not a seal written by kostra seal");
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string what;
    words >> what;
    // Takes the text after the keyword and one separator, so blanks inside a value survive:
    // "estimate A 12" gives "A 12". A keyword alone gives an empty string.
    auto rest = [&] { return line.size() > what.size() + 1 ? line.substr(what.size() + 1) : std::string(); };
    if (what == "estimate") s.estimate = rest();
    else if (what == "company") s.company = rest();
    else if (what == "customer") s.customer = rest();
    else if (what == "sealed") {
      std::string day, time;
      // Day and time are read only to reach the number; if it is missing, micros stays 0 and the
      // final check refuses the seal.
      words >> day >> time >> s.micros;
    } else if (what == "record") {
      Sealed::Record r;
      words >> r.file >> r.recno >> r.hash;
      if (!words) throw SealError(path + ": a record line is damaged: " + line);
      s.records.push_back(r);
    } else if (what == "printout") {
      std::string name, hash;
      words >> name >> hash;
      s.printouts[name] = hash;
    } else if (!what.empty()) {
      throw SealError(path + ": a line the seal does not have: " + line);
    }
  }
  // Company and customer come together or not at all.
  if (s.estimate.empty() || s.micros == 0 || s.records.empty() || s.company.empty() != s.customer.empty())
    throw SealError(path + " is not a whole seal");
  return s;
}

}  // namespace kostra
