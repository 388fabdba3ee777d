// scripts/release with an Authenticode certificate: a code-signing certificate of a test CA, made
// here with openssl, signs orivane.exe, the uninstaller and the Windows installer; osslsigncode
// accepts them against that CA (and only that one), and stock minisign still accepts the signed
// installer. A release without a certificate is left unsigned and says so.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/wine_prefix.h"

namespace orivane::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class Authenticode : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"/usr/bin/osslsigncode", "/usr/bin/makensis", "/usr/bin/minisign",
                             "/usr/bin/openssl", kWine})
      if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed (scripts/packages)";
    environment_ = environment_with({"HOME=" + dir_.make_dir("home").string()});
    ASSERT_EQ(run({"minisign", "-G", "-W", "-p", path("release.pub"), "-s", path("release.key")}),
              0)
        << log();
    make_ca("test-ca");
    make_ca("other-ca");
    // The signing certificate: for code signing only, issued by the test CA.
    dir_.write("leaf.cnf",
               "[leaf]\nbasicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
               "extendedKeyUsage=codeSigning\n");
    ASSERT_EQ(run({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", path("signer.key"),
                   "-out", path("signer.csr"), "-subj", "/CN=Orivane Test Signer"}),
              0)
        << log();
    ASSERT_EQ(run({"openssl", "x509", "-req", "-in", path("signer.csr"), "-CA", path("test-ca.pem"),
                   "-CAkey", path("test-ca.key"), "-CAcreateserial", "-days", "2", "-extfile",
                   path("leaf.cnf"), "-extensions", "leaf", "-out", path("signer.pem")}),
              0)
        << log();
  }
  void TearDown() override {
    if (wine_used_) run({kWineServer, "-k"});
  }

  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }
  // What the last command printed.
  std::string log() const { return read_text(dir_.path() / "run.log"); }

  int run(const std::vector<std::string>& argv) {
    std::filesystem::remove(dir_.path() / "run.log");
    return wait_for_exit_code(spawn_process({.argv = argv,
                                             .environment = environment_,
                                             .stdin_file = "/dev/null",
                                             .stdout_file = dir_.path() / "run.log",
                                             .stderr_to_stdout = true}));
  }

  void make_ca(const std::string& name) {
    ASSERT_EQ(run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                   path(name + ".key"), "-out", path(name + ".pem"), "-days", "2", "-subj",
                   "/CN=Orivane " + name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                   "keyUsage=critical,keyCertSign,cRLSign"}),
              0)
        << log();
  }

  // The Windows release of `version`; its output is in log().
  int release(const std::string& version, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {ORIVANE_SOURCE_DIR "/scripts/release",
                                     version,
                                     "--key",
                                     path("release.key"),
                                     "--out",
                                     path("releases"),
                                     "--base-url",
                                     "https://updates.example.invalid/desktop",
                                     "--build-dir",
                                     ORIVANE_BINARY_DIR "/release-test",
                                     "--platforms",
                                     "windows",
                                     "--quick-build"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return run(argv);
  }

  std::string installer(const std::string& version) const {
    return path("releases/Orivane-" + version + "-windows-x86_64.exe");
  }

  bool verified(const std::string& file, const std::string& ca) {
    return run({"osslsigncode", "verify", "-CAfile", path(ca), "-in", file}) == 0;
  }

  // Installs `installer` silently in a Wine prefix of the test's own; the installed folder.
  fs::path install(const std::string& installer) {
    // A copy of the prefix made for the build folder (support/wine_prefix.h).
    EXPECT_TRUE(copy_made_prefix(dir_.path(), dir_.path() / "wine.log"))
        << "Wine could not make a prefix: " << read_text(dir_.path() / "wine.log");
    environment_ = wine_environment(dir_.path());
    wine_used_ = true;
    EXPECT_EQ(run({kWine, installer, "/S"}), 0) << log();
    if (!fs::exists(dir_.path() / "prefix/drive_c/users")) return {};
    for (const auto& user : fs::directory_iterator(dir_.path() / "prefix/drive_c/users")) {
      const fs::path folder = user.path() / "AppData/Local/Programs/Orivane";
      if (fs::exists(folder)) return folder;
    }
    return {};
  }

  TempDir dir_;
  std::vector<std::string> environment_;
  bool wine_used_ = false;
};

TEST_F(Authenticode, SignsTheProgramUninstallerAndInstallerUnderBothSignatures) {
  ASSERT_EQ(release("0.9.0", {"--authenticode-cert", path("signer.pem"), "--authenticode-key",
                              path("signer.key")}),
            0)
      << log();
  EXPECT_THAT(log(), ::testing::Not(HasSubstr("is unsigned for Windows")));
  // The release holds what is published, and nothing of the signing.
  std::vector<std::string> published;
  for (const auto& entry : fs::directory_iterator(dir_.path() / "releases"))
    published.push_back(entry.path().filename().string());
  std::sort(published.begin(), published.end());
  EXPECT_EQ(published, (std::vector<std::string>{"Orivane-0.9.0-windows-x86_64.exe",
                                                 "Orivane-0.9.0-windows-x86_64.exe.minisig",
                                                 "Orivane-0.9.0.json", "latest.json"}));
  EXPECT_TRUE(verified(installer("0.9.0"), "test-ca.pem")) << log();
  EXPECT_FALSE(verified(installer("0.9.0"), "other-ca.pem")) << "checked against the CA given";
  // The minisign signature is over the installer as it ships, Authenticode signature included.
  EXPECT_EQ(run({"minisign", "-V", "-p", path("release.pub"), "-m", installer("0.9.0")}), 0)
      << log();

  // What the installer puts on the machine carries the signature too.
  const fs::path folder = install(installer("0.9.0"));
  ASSERT_FALSE(folder.empty()) << "nothing under %LOCALAPPDATA%\\Programs\\Orivane";
  for (const char* file : {"orivane.exe", "uninstall.exe"})
    EXPECT_TRUE(verified((folder / file).string(), "test-ca.pem")) << file << "\n" << log();
}

TEST_F(Authenticode, ARefusedCertificateOptionReleasesNothingAndNoCertificateSaysUnsigned) {
  // A key without its certificate stops the release before anything is built.
  EXPECT_NE(release("0.9.0", {"--authenticode-key", path("signer.key")}), 0);
  EXPECT_THAT(log(), HasSubstr("--authenticode-cert and --authenticode-key go together"));
  EXPECT_FALSE(fs::exists(installer("0.9.0")));

  ASSERT_EQ(release("0.9.0"), 0) << log();
  EXPECT_THAT(log(), HasSubstr("the Windows installer is unsigned for Windows"));
  EXPECT_FALSE(verified(installer("0.9.0"), "test-ca.pem"));
  EXPECT_EQ(run({"minisign", "-V", "-p", path("release.pub"), "-m", installer("0.9.0")}), 0)
      << log();
}

}  // namespace
}  // namespace orivane::testing
