#include "tls/certificate_authority.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"
#include "tests/tls/tls_test_support.h"
#include "tls/certificate_fingerprint.h"

namespace rw::tls {
namespace {

namespace fs = std::filesystem;
using testing::Extension;

// What a shell command prints; empty when it fails.
std::string RunShell(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) {
    return {};
  }
  std::string out;
  char buffer[256];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
    out.append(buffer, n);
  }
  return ::pclose(pipe) == 0 ? out : std::string();
}

unsigned ModeOf(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0xffffu;
}

class CertificateAuthorityTest : public ::testing::Test {
 protected:
  fs::path Folder() const { return temp.path() / "ca"; }
  fs::path KeyPath() const { return Folder() / CertificateAuthority::kKeyFile; }
  fs::path CertificatePath() const { return Folder() / CertificateAuthority::kCertificateFile; }

  // Creates the authority, checking that it worked.
  std::shared_ptr<const CertificateAuthority> Create() {
    CertificateAuthority::LoadResult made = CertificateAuthority::LoadOrCreate(Folder());
    EXPECT_EQ(made.error, "");
    EXPECT_TRUE(made.created);
    return made.authority;
  }

  rw::testing::TempDir temp;
};

TEST_F(CertificateAuthorityTest, CreatesPrivateFilesWithTheirFinalModes) {
  const auto authority = Create();
  ASSERT_NE(authority, nullptr);
  EXPECT_EQ(ModeOf(Folder()), 0700u);
  EXPECT_EQ(ModeOf(KeyPath()), 0600u);
  EXPECT_EQ(ModeOf(CertificatePath()), 0644u);
  EXPECT_EQ(authority->CertificatePath(), CertificatePath().string());

  // The certificate file holds the certificate alone; the key is only in the key file.
  const std::string certificateText = rw::testing::ReadFile(CertificatePath());
  EXPECT_NE(certificateText.find("BEGIN CERTIFICATE"), std::string::npos);
  EXPECT_EQ(certificateText.find("PRIVATE KEY"), std::string::npos);
  EXPECT_NE(rw::testing::ReadFile(KeyPath()).find("BEGIN PRIVATE KEY"), std::string::npos);
}

TEST_F(CertificateAuthorityTest, ModesDoNotDependOnTheUmask) {
  const mode_t old = ::umask(0277);
  const auto authority = CertificateAuthority::LoadOrCreate(Folder());
  ::umask(old);
  ASSERT_NE(authority.authority, nullptr) << authority.error;
  EXPECT_EQ(ModeOf(KeyPath()), 0600u);
  EXPECT_EQ(ModeOf(CertificatePath()), 0644u);
}

TEST_F(CertificateAuthorityTest, CertificateIsACriticallyConstrainedCa) {
  const auto authority = Create();
  ASSERT_NE(authority, nullptr);
  X509* certificate = authority->Certificate();
  EXPECT_EQ(testing::CommonName(certificate).rfind("Relaywatch", 0), 0u);
  EXPECT_EQ(X509_check_ca(certificate), 1);

  const auto basic = Extension(certificate, NID_basic_constraints);
  EXPECT_TRUE(basic.present && basic.critical);
  const auto usage = Extension(certificate, NID_key_usage);
  EXPECT_TRUE(usage.present && usage.critical);
  EXPECT_TRUE(X509_get_key_usage(certificate) & KU_KEY_CERT_SIGN);
  EXPECT_TRUE(Extension(certificate, NID_subject_key_identifier).present);
  EXPECT_EQ(X509_check_private_key(certificate, authority->Key()), 1);
  // Self-signed, and its own signature checks out.
  EXPECT_EQ(X509_verify(certificate, authority->Key()), 1);
  EXPECT_EQ(X509_check_issued(certificate, certificate), X509_V_OK);
}

TEST_F(CertificateAuthorityTest, SecondStartReusesTheSameAuthority) {
  const auto first = Create();
  ASSERT_NE(first, nullptr);
  const std::string keyBefore = rw::testing::ReadFile(KeyPath());

  const CertificateAuthority::LoadResult second = CertificateAuthority::LoadOrCreate(Folder());
  ASSERT_NE(second.authority, nullptr) << second.error;
  EXPECT_FALSE(second.created);
  EXPECT_EQ(X509_cmp(first->Certificate(), second.authority->Certificate()), 0);
  EXPECT_EQ(EVP_PKEY_eq(first->Key(), second.authority->Key()), 1);
  EXPECT_EQ(rw::testing::ReadFile(KeyPath()), keyBefore);
  EXPECT_EQ(CertificateSha256Fingerprint(first->Certificate()),
            CertificateSha256Fingerprint(second.authority->Certificate()));
}

TEST_F(CertificateAuthorityTest, NarrowsAnExistingFolderToTheUser) {
  fs::create_directory(Folder());
  fs::permissions(Folder(), fs::perms(0755));
  ASSERT_NE(Create(), nullptr);
  EXPECT_EQ(ModeOf(Folder()), 0700u);
}

// Each damaged state is refused with the file named, and nothing on disk changes.
TEST_F(CertificateAuthorityTest, RefusesAKeyThatIsNotPrivateOrNotAKey) {
  struct Row {
    const char* name;
    std::function<void(const fs::path& key, const fs::path& certificate)> damage;
    const char* named;    // which file the message names: "key" or "certificate"
    const char* problem;  // part of the message
  };
  const Row rows[] = {
      {"group-readable key",
       [](const fs::path& key, const fs::path&) { fs::permissions(key, fs::perms(0640)); }, "key",
       "readable by group or others (mode 0640"},
      {"world-readable key",
       [](const fs::path& key, const fs::path&) { fs::permissions(key, fs::perms(0644)); }, "key",
       "readable by group or others (mode 0644"},
      {"garbage key",
       [](const fs::path& key, const fs::path&) {
         std::ofstream(key, std::ios::trunc) << "-----BEGIN PRIVATE KEY-----\nnot base64\n";
       },
       "key", "is not a valid private key"},
      {"empty key",
       [](const fs::path& key, const fs::path&) { std::ofstream(key, std::ios::trunc).flush(); },
       "key", "is not a valid private key"},
      {"key is a link",
       [](const fs::path& key, const fs::path&) {
         fs::rename(key, key.string() + ".real");
         fs::create_symlink(key.string() + ".real", key);
       },
       "key", "symbolic link"},
      {"key missing", [](const fs::path& key, const fs::path&) { fs::remove(key); }, "key",
       "is missing"},
      {"certificate missing",
       [](const fs::path&, const fs::path& certificate) { fs::remove(certificate); }, "certificate",
       "is missing"},
      {"certificate garbage",
       [](const fs::path&, const fs::path& certificate) {
         std::ofstream(certificate, std::ios::trunc) << "hello\n";
       },
       "certificate", "is not a valid PEM certificate"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    rw::testing::TempDir other;
    const fs::path folder = other.path() / "ca";
    ASSERT_NE(CertificateAuthority::LoadOrCreate(folder).authority, nullptr);
    const fs::path key = folder / CertificateAuthority::kKeyFile;
    const fs::path certificate = folder / CertificateAuthority::kCertificateFile;
    row.damage(key, certificate);
    const std::string keyBefore = rw::testing::ReadFile(key);
    const std::string certificateBefore = rw::testing::ReadFile(certificate);

    const CertificateAuthority::LoadResult loaded = CertificateAuthority::LoadOrCreate(folder);
    EXPECT_EQ(loaded.authority, nullptr);
    const fs::path named = std::string(row.named) == "key" ? key : certificate;
    EXPECT_EQ(loaded.error.rfind(named.string() + ": ", 0), 0u) << loaded.error;
    EXPECT_NE(loaded.error.find(row.problem), std::string::npos) << loaded.error;
    // Never silently replaced.
    EXPECT_EQ(rw::testing::ReadFile(key), keyBefore);
    EXPECT_EQ(rw::testing::ReadFile(certificate), certificateBefore);
  }
}

TEST_F(CertificateAuthorityTest, RefusesACertificateThatDoesNotMatchTheKey) {
  rw::testing::TempDir other;
  ASSERT_NE(CertificateAuthority::LoadOrCreate(other.path()).authority, nullptr);
  ASSERT_NE(Create(), nullptr);
  fs::copy_file(other.path() / CertificateAuthority::kCertificateFile, CertificatePath(),
                fs::copy_options::overwrite_existing);
  const CertificateAuthority::LoadResult loaded = CertificateAuthority::LoadOrCreate(Folder());
  EXPECT_EQ(loaded.authority, nullptr);
  EXPECT_NE(loaded.error.find("does not match the key"), std::string::npos) << loaded.error;
}

TEST_F(CertificateAuthorityTest, RefusesAFolderThatIsAFile) {
  std::ofstream(Folder()) << "x";
  const CertificateAuthority::LoadResult loaded = CertificateAuthority::LoadOrCreate(Folder());
  EXPECT_EQ(loaded.authority, nullptr);
  EXPECT_EQ(loaded.error.rfind(Folder().string() + ": is not a directory", 0), 0u) << loaded.error;
}

// Checked against the openssl tool's own recipe, the one browsers' documentation gives.
TEST_F(CertificateAuthorityTest, FingerprintsAgreeWithTheOpensslTool) {
  const auto authority = Create();
  ASSERT_NE(authority, nullptr);
  const std::string path = CertificatePath().string();
  const std::string spki = RunShell("openssl x509 -in '" + path +
                                    "' -pubkey -noout | openssl pkey -pubin -outform der | "
                                    "openssl dgst -sha256 -binary | base64");
  const std::string fingerprint =
      RunShell("openssl x509 -in '" + path + "' -noout -fingerprint -sha256");
  if (spki.empty() || fingerprint.empty()) {
    GTEST_SKIP() << "the openssl tool is not installed";
  }
  EXPECT_EQ(SpkiSha256Base64(authority->Certificate()) + "\n", spki);
  EXPECT_EQ(fingerprint.substr(fingerprint.find('=') + 1),
            CertificateSha256Fingerprint(authority->Certificate()) + "\n");
}

}  // namespace
}  // namespace rw::tls
