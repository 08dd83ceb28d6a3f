// The release path end to end: scripts/install.sh puts version 1.5.13 in place, scripts/package.sh
// packs and signs 1.5.14 and writes its latest.json, and the updater of the installed copy finds,
// downloads, verifies and installs it from an HTTPS server on loopback.

#include <gtest/gtest.h>

#include "linux/install.hpp"
#include "shell/json.hpp"
#include "updater/minisign.hpp"
#include "updater/rfc3339.hpp"
#include "updater/updates.hpp"
#include "updater_support.hpp"

namespace {

using namespace updater_test;

// Scripts are run from the source tree that the build names in OSTREL_SOURCE_DIR, so the test
// checks the scripts as they are checked in.
const std::string kScripts = std::string(OSTREL_SOURCE_DIR) + "/scripts";

// A bundle as the build leaves it: the program and the bridge service.
void make_bundle(const fs::path& dir, const std::string& version) {
  fs::create_directories(dir / "bridge");
  // Each program is a shell script that echoes its version, so reading an installed file later
  // shows which release is in place.
  write_file(dir / "ostrel-desktop", "#!/bin/sh\necho " + version + "\n");
  write_file(dir / "bridge/ostrel-bridge", "#!/bin/sh\necho bridge " + version + "\n");
  // 0755 makes both scripts executable, so they stay executable once packed and unpacked.
  fs::permissions(dir / "ostrel-desktop", fs::perms(0755));
  fs::permissions(dir / "bridge/ostrel-bridge", fs::perms(0755));
}

// Returns an empty string on success and otherwise the script's output, with stderr merged by run,
// so an assertion against "" prints the script's complaint. The extra text is appended unquoted,
// so it can carry several options and shell-quoted values such as --notes '...'.
std::string package(const fs::path& bundle, const fs::path& out, const std::string& version, const std::string& extra) {
  std::string output;
  int status = run(kScripts + "/package.sh --bundle " + bundle.string() + " --out " + out.string() + " --version " +
                       version + " " + extra,
                   &output);
  return status == 0 ? "" : output;
}

// 1.5.13 is installed by install.sh and 1.5.14 is published by package.sh into out, the folder the
// server serves; the updater then moves the installed copy from one to the other.
TEST(UpdaterPackage, AReleaseMadeByTheScriptsIsFoundVerifiedAndInstalled) {
  TempDir work;
  // The key pair is written as test.pub and test.key in the work folder; pub names that same
  // public key file.
  MinisignKey key(work.path());
  const fs::path pub = work / "test.pub";
  HttpsServer server;
  const fs::path out = work / "out";
  fs::create_directories(out);
  // The files in out are served under /files, so the tarball URL that package.sh builds from
  // --base-url resolves on this server.
  ASSERT_TRUE(server.routes().set_mount_point("/files", out.string()));
  // latest.json is read on each request, so the route serves what package.sh writes later, not
  // what exists when the route is registered.
  server.routes().Get("/desktop/latest.json", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(read_file(out / "latest.json"), "application/json");
  });
  // start binds the port before server.url is used in the --base-url and endpoint strings below.
  server.start();

  // Version 1.5.13, installed for the user.
  make_bundle(work / "b13", "1.5.13");
  // Packed without a key into p13, outside the served folder, so this release is never offered by
  // the server.
  ASSERT_EQ(package(work / "b13", work / "p13", "1.5.13", ""), "");
  // The prefix contains a space, so the install command quotes it and the launcher has to quote
  // its Exec path.
  const fs::path prefix = work / "data home";
  std::string output;
  ASSERT_EQ(run(kScripts + "/install.sh '" + (work / "p13/ostrel-desktop-1.5.13-linux-x86_64.tar.gz").string() +
                    "' --prefix '" + prefix.string() + "'",
                &output),
            0)
      << output;
  // install.sh unpacks the bundle into an ostrel-desktop folder under the prefix.
  const fs::path installed = prefix / "ostrel-desktop";
  EXPECT_EQ(read_file(installed / "ostrel-desktop"), "#!/bin/sh\necho 1.5.13\n");
  const auto launcher = read_file(prefix / "applications/io.ostrel.bridge.desktop");
  // The Exec path is wrapped in double quotes, which the space in the prefix makes necessary.
  EXPECT_NE(launcher.find("Exec=\"" + (installed / "ostrel-desktop").string() + "\"\n"), std::string::npos) << launcher;
  // Docks match the program's windows, whose class and app id are the application id, to it.
  EXPECT_NE(launcher.find("\nStartupWMClass=io.ostrel.bridge\n"), std::string::npos) << launcher;

  // Version 1.5.14, packed, signed and published.
  make_bundle(work / "b14", "1.5.14");
  // The secret key signs the tarball, the public key lets package.sh check that signature, and the
  // notes contain double quotes to test JSON escaping in latest.json.
  ASSERT_EQ(package(work / "b14", out, "1.5.14",
                    "--key " + (work / "test.key").string() + " --pubkey " + pub.string() + " --base-url " +
                        server.url("/files") + " --notes 'Arreglos \"varios\"'"),
            "");
  const std::string tarball = "ostrel-desktop-1.5.14-linux-x86_64.tar.gz";
  // minisign verifies the signature on its own, without the program's verifier; -q keeps it quiet.
  EXPECT_EQ(run("minisign -V -q -p " + pub.string() + " -m " + (out / tarball).string()), 0);
  auto manifest = shell::Json::parse(read_file(out / "latest.json"));
  EXPECT_EQ(manifest["version"], "1.5.14");
  EXPECT_EQ(manifest["notes"], "Arreglos \"varios\"");
  EXPECT_TRUE(shell::is_rfc3339_date_time(manifest["pub_date"].get<std::string>()));
  // The URL is the base URL, a slash and the tarball name, so the updater downloads from the
  // /files mount.
  EXPECT_EQ(manifest["platforms"]["linux-x86_64-tar"]["url"], server.url("/files/" + tarball));
  // The signature field holds the whole .minisig file in standard base64, not only its signature
  // line.
  EXPECT_EQ(manifest["platforms"]["linux-x86_64-tar"]["signature"], base64(read_file(out / (tarball + ".minisig"))));

  // The installed copy updates itself.
  shell::Updater updater(installed_updater(server.url("/desktop/latest.json"), key, work / "cache", installed));
  // check yields an optional offer, so an ok result without a value would mean that no newer
  // release was found.
  auto found = updater.check();
  ASSERT_TRUE(found.ok()) << found.error().message;
  ASSERT_TRUE(found.value().has_value());
  EXPECT_EQ(found.value()->offer.version, "1.5.14");
  // The download is keyed by the rid from check and allowed 60 seconds.
  auto downloaded = updater.download(found.value()->rid, std::chrono::seconds(60), nullptr);
  ASSERT_TRUE(downloaded.ok()) << downloaded.error().message;
  auto done = updater.install(found.value()->rid);
  ASSERT_TRUE(done.ok()) << done.error().message;
  EXPECT_EQ(read_file(installed / "ostrel-desktop"), "#!/bin/sh\necho 1.5.14\n");
  EXPECT_EQ(read_file(installed / "bridge/ostrel-bridge"), "#!/bin/sh\necho bridge 1.5.14\n");
  // make_bundle writes neither an icon nor a desktop file, so these two files can only have been
  // added by package.sh.
  EXPECT_TRUE(fs::exists(installed / "icons/128x128.png"));
  EXPECT_TRUE(fs::exists(installed / "io.ostrel.bridge.desktop"));
}

// Each refusal of package.sh ends with a fixed message, and install.sh refuses a tarball whose
// signature fails under the key it is given.
TEST(UpdaterPackage, TheScriptsRefuseWhatTheProgramWouldRefuse) {
  TempDir work;
  // The two keys sit in separate folders, so both can be named test.pub and test.key.
  MinisignKey key(work.path());
  TempDir other_dir;
  MinisignKey other(other_dir.path());
  make_bundle(work / "b", "1.5.14");
  const std::string signing = "--key " + (work / "test.key").string();

  struct Case {
    const char* name;
    std::string options;
    std::string error;
  };
  const Case cases[] = {
      {"plain HTTP base URL", signing + " --pubkey " + (work / "test.pub").string() + " --base-url http://dl.example",
       "package: the base URL must be an HTTPS address (the program refuses anything else)\n"},
      {"manifest without a signature", "--base-url https://dl.example",
       "package: latest.json needs a signed tarball: give the secret key with --key or OSTREL_SIGNING_KEY\n"},
      {"a key the program does not trust", signing + " --pubkey " + (other_dir / "test.pub").string(),
       "package: the signature does not verify with " + (other_dir / "test.pub").string() +
           ": the program would refuse this release\n"},
  };
  // ends_with is used because the script may print other lines before its final error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto output = package(work / "b", work / "out", "1.5.14", c.options);
    EXPECT_TRUE(output.ends_with(c.error)) << output;
  }

  // A tarball whose signature does not hold is not installed.
  ASSERT_EQ(package(work / "b", work / "signed", "1.5.14", signing + " --pubkey " + (work / "test.pub").string()), "");
  std::string output;
  // Checked against the other key, the signature fails and install.sh has to exit nonzero.
  EXPECT_NE(run(kScripts + "/install.sh " + (work / "signed/ostrel-desktop-1.5.14-linux-x86_64.tar.gz").string() +
                    " --prefix " + (work / "home").string() + " --pubkey " + (other_dir / "test.pub").string(),
                &output),
            0);
  // The refusal leaves no bundle behind under the prefix.
  EXPECT_FALSE(fs::exists(work / "home/ostrel-desktop"));
}

}  // namespace
