/*
 * Makes Ed25519 keys, signs and verifies byte strings with them, and hashes files, all through
 * OpenSSL. Signing goes from a KeySource through the permission check and ReadPassphrase to PEM
 * decoding, where PassCallback hands over the passphrase, and ends in base64 text of the form
 * VerifySignature reads. The functions open to other files return false with a message in error,
 * except Sha256OfFile, which gives only its result. No state is kept between calls.
 */
#include "crypto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "zkbase/base64.h"
#include "zkbase/openssl.h"

using zk::DecodeBase64;

namespace publish {
namespace {

using Pkey = zk::EvpPkeyPtr;

std::string Base64(const unsigned char* p, size_t n) {
    // Each 3 bytes, or the rest of them, become 4 characters, and EVP_EncodeBlock adds a NUL,
    // hence the + 1. A 32-byte key gives 4 * 11 = 44 characters and a 64-byte signature 4 * 22 =
    // 88; the resize below cuts the NUL off.
    std::string out(4 * ((n + 2) / 3) + 1, '\0');
    const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), p, static_cast<int>(n));
    out.resize(len > 0 ? static_cast<size_t>(len) : 0);
    return out;
}

bool PublicKeyOf(EVP_PKEY* key, std::string& b64) {
    unsigned char raw[32];
    size_t len = sizeof raw;
    // len goes in as the room in raw and comes out as the length written, so the test for 32 also
    // refuses keys of another size.
    if (EVP_PKEY_get_raw_public_key(key, raw, &len) != 1 || len != 32) return false;
    b64 = Base64(raw, len);
    return true;
}

// write may take fewer bytes than it was given, so the loop goes on from where the last call
// stopped. Used for the key file and for the terminal.
bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

bool MakeKeyPair(const std::string& file, std::string& public_key_b64, std::string& error,
                 const std::string* passphrase) {
    // A null passphrase asks for a plain key, while an empty one is refused, so a caller who meant
    // to encrypt does not get an unencrypted file.
    if (passphrase && passphrase->empty()) {
        error = "an empty passphrase encrypts nothing";
        return false;
    }
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key || !PublicKeyOf(key.get(), public_key_b64)) {
        error = "OpenSSL could not make an Ed25519 key";
        return false;
    }
    // The PEM text is made in memory first, so that an encoding failure leaves no file behind.
    zk::BioPtr mem(BIO_new(BIO_s_mem()));
    const bool encoded =
        mem && (passphrase ? PEM_write_bio_PKCS8PrivateKey(mem.get(), key.get(), EVP_aes_256_cbc(), passphrase->data(),
                                                           static_cast<int>(passphrase->size()), nullptr, nullptr)
                           : PEM_write_bio_PrivateKey(mem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)) == 1;
    if (!encoded) {
        error = "OpenSSL could not encode the private key";
        return false;
    }
    char* pem = nullptr;
    // pem points into the memory of mem, which stays the owner; it is valid as long as mem lives
    // and is not freed here.
    const long pem_len = BIO_get_mem_data(mem.get(), &pem);
    // Created here and readable by its owner only, from the first byte on.
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = file + ": cannot create it (" + std::string(strerror(errno)) + "); an existing key is never replaced";
        return false;
    }
    // The mode given to open is cut down by the umask, and fchmod sets it to exactly 0600. fsync
    // comes before success is reported, since a key whose public half is already in use cannot be
    // made again.
    const bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, pem, static_cast<size_t>(pem_len)) && fsync(fd) == 0;
    // close runs in either case and its own failure counts too. Removing the file is right here
    // because O_EXCL proved that this call created it.
    if (close(fd) != 0 || !ok) {
        unlink(file.c_str());
        error = file + ": could not write the key";
        return false;
    }
    return true;
}

namespace {

// Owner-only: a key (or its passphrase) that others can read is as good as published.
bool OwnerOnly(const std::string& file, const char* what, std::string& error) {
    struct stat st;
    if (stat(file.c_str(), &st) != 0) {
        error = file + ": cannot read the " + what + " (" + strerror(errno) + ")";
        return false;
    }
    // 077 covers every permission bit of group and others: 0640 & 077 is 040 and is refused, while
    // 0600 and 0400 give 0 and pass.
    if ((st.st_mode & 077) != 0) {
        error = file + ": the " + what + " may be read by other users; chmod 600 it (and think about whether "
                "it leaked)";
        return false;
    }
    return true;
}


}  // namespace

bool ReadPassphrase(const KeySource& src, std::string& pass, bool& have, std::string& error) {
    have = false;
    // The file wins when both sources are named; the variable is then not looked at.
    if (!src.pass_file.empty()) {
        if (!OwnerOnly(src.pass_file, "passphrase file", error)) return false;
        std::ifstream in(src.pass_file, std::ios::binary);
        // getline fails on an empty file, but a file whose first line is empty gives an empty
        // passphrase with have set to true.
        if (!in || !std::getline(in, pass)) {
            error = src.pass_file + ": cannot read the passphrase";
            return false;
        }
        // A file saved with Windows line ends leaves a carriage return after getline, which would
        // otherwise become part of the passphrase.
        if (!pass.empty() && pass.back() == '\r') pass.pop_back();
        have = true;
    } else if (!src.pass_env.empty()) {
        const char* v = std::getenv(src.pass_env.c_str());
        if (!v) {
            error = "the environment variable " + src.pass_env + " (the key's passphrase) is not set";
            return false;
        }
        pass = v;
        have = true;
    }
    return true;
}

bool AskNewPassphrase(std::string& pass, std::string& error) {
    // Opening /dev/tty reaches the controlling terminal even when standard input or output is
    // redirected.
    const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0) {
        error = "no terminal to ask the passphrase at (give --key-pass-file or --key-pass-env)";
        return false;
    }
    struct termios old_mode;
    const bool is_tty = tcgetattr(tty, &old_mode) == 0;
    struct termios quiet = old_mode;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also drops input typed before the echo went off, so earlier keystrokes do not end
    // up in the passphrase.
    if (is_tty) tcsetattr(tty, TCSAFLUSH, &quiet);
    auto line = [&](const char* prompt, std::string& out) {
        WriteAll(tty, prompt, std::strlen(prompt));
        out.clear();
        char c;
        while (read(tty, &c, 1) == 1 && c != '\n') out += c;
        // With the echo off the user's own Enter does not show, so the line break is written here.
        WriteAll(tty, "\n", 1);
        if (!out.empty() && out.back() == '\r') out.pop_back();
    };
    std::string again;
    line("passphrase for the new key: ", pass);
    line("the same again: ", again);
    // The old mode is restored before the two entries are compared, so a mismatch also leaves the
    // terminal echoing.
    if (is_tty) tcsetattr(tty, TCSAFLUSH, &old_mode);
    close(tty);
    // Two empty entries are equal and pass here; MakeKeyPair is what refuses an empty passphrase.
    if (pass != again) {
        error = "the two passphrases differ";
        return false;
    }
    return true;
}

namespace {

// OpenSSL asks this for an encrypted key's passphrase instead of a terminal.
struct PassAsk {
    const std::string* pass = nullptr;
    // Set once OpenSSL has asked for a passphrase. SignWithKeyFile uses it to tell an encrypted
    // key it could not open from a file that holds no usable key.
    bool asked = false;
};

int PassCallback(char* buf, int size, int, void* u) {
    auto* ask = static_cast<PassAsk*>(u);
    ask->asked = true;
    // Returning -1 makes the PEM read fail. That happens when no passphrase was given, and when it
    // is longer than OpenSSL's buffer, where a cut copy would be a different passphrase.
    if (!ask->pass || ask->pass->size() > static_cast<size_t>(size)) return -1;
    std::memcpy(buf, ask->pass->data(), ask->pass->size());
    return static_cast<int>(ask->pass->size());
}

}  // namespace

bool SignWithKeyFile(const KeySource& src, const std::string& bytes, std::string& signature_b64,
                     std::string& public_key_b64, std::string& error) {
    if (!OwnerOnly(src.path, "private key", error)) return false;
    std::string pass;
    bool have_pass = false;
    if (!ReadPassphrase(src, pass, have_pass, error)) return false;
    zk::BioPtr in(BIO_new_file(src.path.c_str(), "r"));
    if (!in) {
        error = src.path + ": cannot open the private key";
        return false;
    }
    PassAsk ask;
    if (have_pass) ask.pass = &pass;
    // Passing a callback keeps OpenSSL from its default of prompting at the terminal. For an
    // unencrypted key it is not called, and a passphrase that was given goes unused.
    Pkey key(PEM_read_bio_PrivateKey(in.get(), nullptr, PassCallback, &ask));
    if (!key && ask.asked) {
        error = src.path + (have_pass ? ": the passphrase does not open this encrypted key"
                                      : ": the key is encrypted; give its passphrase with --key-pass-file FILE or "
                                        "--key-pass-env VARIABLE");
        return false;
    }
    // PEM can hold other key types as well, so the type is checked before the fixed 64-byte
    // signature buffer is relied on.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
        error = src.path + ": not an Ed25519 private key in PEM form";
        return false;
    }
    zk::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    unsigned char sig[64];
    size_t sig_len = sizeof sig;
    // Ed25519 has its hash built in and signs the message in one call, so the digest argument is
    // null and there is no update step.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig, &sig_len, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1 ||
        sig_len != 64 || !PublicKeyOf(key.get(), public_key_b64)) {
        error = "OpenSSL could not sign";
        return false;
    }
    signature_b64 = Base64(sig, sig_len);
    return true;
}

bool VerifySignature(const std::string& public_key_b64, const std::string& bytes, const std::string& signature_text,
                     std::string& error) {
    std::string raw_key, raw_sig;
    // The length is checked before the key is built, because the call below reads exactly 32 bytes
    // from raw_key.
    if (!DecodeBase64(public_key_b64, raw_key) || raw_key.size() != 32) {
        error = "the public key is not base64 of 32 bytes";
        return false;
    }
    if (!DecodeBase64(signature_text, raw_sig) || raw_sig.size() != 64) {
        error = "the signature is not base64 of 64 bytes";
        return false;
    }
    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                         reinterpret_cast<const unsigned char*>(raw_key.data()), 32));
    zk::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    // EVP_DigestVerify returns 1 only for a match; 0 and negative values both count as a refusal.
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(raw_sig.data()), 64,
                         reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1) {
        error = "the signature does not match the manifest and the public key";
        return false;
    }
    return true;
}

bool Sha256OfFile(const std::string& path, std::string& hex, uint64_t& size) {
    std::ifstream in(path, std::ios::binary);
    zk::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    if (!in || !ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return false;
    std::vector<char> buf(1 << 16);
    uint64_t total = 0;
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        // The last read usually comes up short and sets the fail state, yet gcount still tells how
        // much arrived. A file of 70000 bytes is hashed as 65536 and then 4464.
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(got));
        total += static_cast<uint64_t>(got);
    }
    // Reaching the end of the file is normal; bad() marks a real read error, after which the
    // digest would cover only part of the file.
    if (in.bad()) return false;
    unsigned char digest[32];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) return false;
    static const char kDigits[] = "0123456789abcdef";
    hex.clear();
    for (unsigned i = 0; i < len; ++i) {
        // High half first: the byte 0xA7 becomes "a7".
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 15];
    }
    size = total;
    return true;
}

}  // namespace publish
