#!/usr/bin/python3
"""The build's installation and its Debian package, as a distribution would check them:

    TANDREL_BUILD=build/linux /usr/bin/python3 -m unittest -v package_test   (in tests/package)

- `cmake --install` into a fresh prefix puts every file where the desktop looks for it, lists
  every one of them in install_manifest.txt, and removing the listed files leaves nothing behind;
- the menu and autostart entries pass desktop-file-validate, the AppStream description
  `appstreamcli validate --no-net`, the manual pages `man --warnings`;
- the .deb that cpack makes passes lintian without errors or warnings, and names the libraries
  it needs.
Every tool must be installed (tools/test installs them): a missing one fails the test.
"""
import os
import shutil
import subprocess
import tempfile
import unittest

BUILD = os.path.abspath(os.environ["TANDREL_BUILD"])
PANE = "lib/tandrel/PreferencePanes/Tandrel_Preference_Pane.prefPane"
EXPECTED = [
    "bin/tandrel-preferences",
    "bin/tandrel-login-items",
    PANE + "/Contents/Info.plist",
    PANE + "/Contents/Linux/Tandrel_Preference_Pane",
    PANE + "/Contents/Resources/TandrelPref.ui",
    PANE + "/Contents/Resources/Localizable.strings",
    PANE + "/Contents/Resources/de.lproj/Localizable.strings",
    PANE + "/Contents/Resources/fr.lproj/TandrelPref.strings",
    PANE + "/Contents/Resources/es.lproj/TandrelPref.strings",
    PANE + "/Contents/Resources/Tandrel.app/Contents/Linux/Tandrel",
    PANE + "/Contents/Resources/Tandrel.app/Contents/PlugIns/libtandrel-accessibility.so",
    "share/applications/tandrel-preferences.desktop",
    "share/icons/hicolor/128x128/apps/tandrel-preferences.png",
    "share/metainfo/com.corvantix.tandrel.metainfo.xml",
    "share/man/man1/tandrel-preferences.1.gz",
    "share/man/man1/tandrel-login-items.1.gz",
    "share/man/man1/Tandrel.1.gz",
    "share/doc/tandrel/copyright",
    "share/doc/tandrel/changelog.gz",
    "etc/xdg/autostart/tandrel-login-items.desktop",
]
# Warnings or errors of lintian that a maintainer has no reason to act on, each with the reason.
ACCEPTED = set()


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


def files_under(folder):
    found = set()
    for root, _, names in os.walk(folder):
        for name in names:
            found.add(os.path.relpath(os.path.join(root, name), folder))
    return found


class InstallTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="tandrel-install.")
        self.prefix = os.path.join(self.scratch, "prefix")
        os.makedirs(self.prefix)

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def install(self):
        # Not under HOME: the autostart entry goes to PREFIX/etc/xdg/autostart.
        result = run(["cmake", "--install", BUILD, "--prefix", self.prefix], cwd=self.scratch)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(BUILD, "install_manifest.txt")) as manifest:
            return [line.rstrip("\n") for line in manifest if line.strip()]

    def test_install_puts_everything_in_place_and_uninstall_leaves_nothing(self):
        manifest = self.install()
        installed = files_under(self.prefix)
        missing = [path for path in EXPECTED if path not in installed]
        self.assertEqual(missing, [])
        writable = [path for path in installed
                    if os.stat(os.path.join(self.prefix, path)).st_mode & 0o022]
        self.assertEqual(writable, [], "others may write these")
        programs = [path for path in installed
                    if os.access(os.path.join(self.prefix, path), os.X_OK)]
        self.assertEqual(sorted(programs), sorted(
            ["bin/tandrel-preferences", "bin/tandrel-login-items",
             PANE + "/Contents/Linux/Tandrel_Preference_Pane",
             PANE + "/Contents/Resources/Tandrel.app/Contents/Linux/Tandrel"]))
        listed = {os.path.relpath(path, self.prefix) for path in manifest}
        self.assertEqual(sorted(installed - listed), [], "installed but not in the manifest")
        for path in manifest:
            os.remove(path)
        self.assertEqual(sorted(files_under(self.prefix)), [], "left behind by the uninstall")
        self.assertEqual(sorted(os.listdir(self.scratch)), ["prefix"],
                         "written into the folder the install ran in")

    def test_entries_description_and_manual_pages_pass_their_validators(self):
        self.install()
        for entry in ("share/applications/tandrel-preferences.desktop",
                      "etc/xdg/autostart/tandrel-login-items.desktop"):
            with self.subTest(entry):
                result = run(["desktop-file-validate", os.path.join(self.prefix, entry)])
                self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        metainfo = os.path.join(self.prefix, "share/metainfo/com.corvantix.tandrel.metainfo.xml")
        result = run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        for page in ("tandrel-preferences.1.gz", "tandrel-login-items.1.gz", "Tandrel.1.gz"):
            with self.subTest(page):
                result = run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z",
                              os.path.join(self.prefix, "share/man/man1", page)],
                             env=dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80"))
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertIn("EXIT STATUS", run(["man", "-l", os.path.join(
                    self.prefix, "share/man/man1", page)]).stdout)


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="tandrel-deb.")
        result = run(["cpack", "-G", "DEB", "-B", cls.scratch,
                      "--config", os.path.join(BUILD, "CPackConfig.cmake")])
        if result.returncode != 0:
            raise AssertionError("cpack failed:\n" + result.stdout + result.stderr)
        cls.deb = next(os.path.join(cls.scratch, name) for name in os.listdir(cls.scratch)
                       if name.endswith(".deb"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def test_lintian_finds_no_error_and_no_warning(self):
        result = run(["lintian", "--display-level", ">=warning", "--tag-display-limit", "0",
                      self.deb])
        tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")]
        unexpected = [line for line in tags if line.split()[2] not in ACCEPTED]
        self.assertEqual(unexpected, [], result.stdout + result.stderr)

    def test_the_package_names_what_it_needs_and_carries_its_documents(self):
        depends = run(["dpkg-deb", "--field", self.deb, "Depends"]).stdout
        for package in ("libqt6widgets6", "libc6", "libx11-6", "libxtst6", "libatspi2.0-0",
                        "at-spi2-core", "qt6-qpa-plugins"):
            self.assertIn(package, depends)
        contents = run(["dpkg-deb", "--contents", self.deb]).stdout
        for path in EXPECTED:
            self.assertIn("./usr/" + path if not path.startswith("etc/") else "./" + path,
                          contents)
        self.assertEqual(run(["dpkg-deb", "--ctrl-tarfile", self.deb]).returncode, 0)
        conffiles = run(["sh", "-c", "dpkg-deb --ctrl-tarfile '%s' | tar -xOf - ./conffiles"
                         % self.deb]).stdout
        self.assertEqual(conffiles.split(), ["/etc/xdg/autostart/tandrel-login-items.desktop"])


if __name__ == "__main__":
    unittest.main()
