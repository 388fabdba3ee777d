// The path utilities' expected results, one table per system: the documented examples of the
// common path modules of script runtimes, and the edges around roots, dots and separators. The
// unit test checks the functions against both tables; the end-to-end test asks the page for the
// running system's table and compares.
#pragma once

#include <string>
#include <vector>

namespace orivane::testing {

struct PathCase {
  // "join", "normalize", "resolve", "basename", "dirname", "extname", "isAbsolute".
  std::string operation;
  // The operation's arguments: the parts for join and resolve, else the path (and for basename
  // the suffix as a second).
  std::vector<std::string> arguments;
  // The result as text ("true"/"false" for isAbsolute).
  std::string expected;
};

// resolve's cases end in a relative part or none where the working folder matters; they use
// this one.
inline constexpr char kPosixWorkingDir[] = "/home/myself/node";
inline constexpr char kWindowsWorkingDir[] = "C:\\work\\studio";

inline const std::vector<PathCase> kPosixPathCases = {
    {"basename", {"/foo/bar/baz/asdf/quux.html"}, "quux.html"},
    {"basename", {"/foo/bar/baz/asdf/quux.html", ".html"}, "quux"},
    {"basename", {"/a/b/"}, "b"},
    {"basename", {"aaa/bbb", "bbb"}, "bbb"},
    {"basename", {"file.js/", ".js"}, "file"},
    {"basename", {"/"}, ""},
    {"basename", {"C:\\temp\\a.txt"}, "C:\\temp\\a.txt"},
    // A suffix that is the whole argument leaves nothing; one that is only the whole last part
    // is kept.
    {"basename", {"a.txt", "a.txt"}, ""},
    {"basename", {"a/", "a/"}, ""},
    // A suffix given for a path that ends in a separator: the separators stay out of the answer,
    // as they do with no suffix (node: "a/" and "/").
    {"basename", {"a/", "ba"}, "a"},
    {"basename", {"/", "x"}, ""},
    {"dirname", {"/foo/bar/baz/asdf/quux"}, "/foo/bar/baz/asdf"},
    {"dirname", {"/a"}, "/"},
    {"dirname", {"a"}, "."},
    {"dirname", {"a/b/"}, "a"},
    {"dirname", {""}, "."},
    {"dirname", {"//a"}, "//"},
    {"extname", {"index.html"}, ".html"},
    {"extname", {"index.coffee.md"}, ".md"},
    {"extname", {"index."}, "."},
    {"extname", {"index"}, ""},
    {"extname", {".index"}, ""},
    {"extname", {".index.md"}, ".md"},
    {"extname", {"a/b.c/d"}, ""},
    {"extname", {".."}, ""},
    {"isAbsolute", {"/foo/bar"}, "true"},
    {"isAbsolute", {"/baz/.."}, "true"},
    {"isAbsolute", {"qux/"}, "false"},
    {"isAbsolute", {"."}, "false"},
    {"isAbsolute", {""}, "false"},
    {"isAbsolute", {"C:\\foo"}, "false"},
    {"join", {"/foo", "bar", "baz/asdf", "quux", ".."}, "/foo/bar/baz/asdf"},
    {"join", {}, "."},
    {"join", {"", ""}, "."},
    {"join", {"a", "", "b/"}, "a/b/"},
    {"join", {"a", "../../b"}, "../b"},
    {"normalize", {"/foo/bar//baz/asdf/quux/.."}, "/foo/bar/baz/asdf"},
    {"normalize", {""}, "."},
    {"normalize", {"./"}, "./"},
    {"normalize", {"a/../.."}, ".."},
    {"normalize", {"/../a"}, "/a"},
    {"normalize", {"//a//b/"}, "/a/b/"},
    {"normalize", {"a\\b/../c"}, "c"},
    {"resolve", {"/foo/bar", "./baz"}, "/foo/bar/baz"},
    {"resolve", {"/foo/bar", "/tmp/file/"}, "/tmp/file"},
    {"resolve",
     {"wwwroot", "static_files/png/", "../gif/image.gif"},
     "/home/myself/node/wwwroot/static_files/gif/image.gif"},
    {"resolve", {}, "/home/myself/node"},
    {"resolve", {"/", ".."}, "/"},
};

inline const std::vector<PathCase> kWindowsPathCases = {
    {"basename", {"C:\\temp\\myfile.html"}, "myfile.html"},
    {"basename", {"C:\\foo.html", ".html"}, "foo"},
    {"basename", {"C:foo"}, "foo"},
    {"basename", {"C:/a/b\\"}, "b"},
    {"basename", {"\\\\server\\share\\f.txt"}, "f.txt"},
    {"basename", {"a.txt", "a.txt"}, ""},
    {"basename", {"C:a.txt", "C:a.txt"}, ""},
    {"basename", {"a\\", "ba"}, "a"},
    {"dirname", {"C:\\foo\\bar\\baz\\asdf\\quux"}, "C:\\foo\\bar\\baz\\asdf"},
    {"dirname", {"C:\\"}, "C:\\"},
    {"dirname", {"C:\\foo"}, "C:\\"},
    {"dirname", {"C:foo"}, "C:"},
    {"dirname", {"C:/a/b"}, "C:/a"},
    {"dirname", {"\\\\server\\share\\dir\\f"}, "\\\\server\\share\\dir"},
    {"dirname", {"\\\\server\\share\\f"}, "\\\\server\\share\\"},
    {"dirname", {"\\\\server\\share"}, "\\\\server\\share"},
    {"dirname", {"a\\b"}, "a"},
    {"dirname", {"\\\\.\\COM1\\x"}, "\\\\.\\COM1\\"},
    {"extname", {"C:\\a\\index.html"}, ".html"},
    {"extname", {"C:.profile"}, ""},
    {"extname", {"a.b\\c"}, ""},
    {"isAbsolute", {"//server"}, "true"},
    {"isAbsolute", {"\\\\server"}, "true"},
    {"isAbsolute", {"C:/foo/.."}, "true"},
    {"isAbsolute", {"C:\\foo\\.."}, "true"},
    {"isAbsolute", {"bar\\baz"}, "false"},
    {"isAbsolute", {"bar/baz"}, "false"},
    {"isAbsolute", {"."}, "false"},
    {"isAbsolute", {"C:foo"}, "false"},
    {"isAbsolute", {"\\foo"}, "true"},
    {"join", {"C:\\temp", "..", "dir", "f.txt"}, "C:\\dir\\f.txt"},
    {"join", {"//server", "share"}, "\\\\server\\share\\"},
    {"join", {"a", "//b"}, "a\\b"},
    {"join", {"\\", "\\\\x", "y"}, "\\x\\y"},
    {"join", {}, "."},
    {"join", {"\\\\.\\pipe", "x"}, "\\\\.\\pipe\\x"},
    // A relative path stays relative: a result that would read as a drive, a stream or a device
    // gets ".\" before it.
    {"join", {".", "C:foo"}, ".\\C:foo"},
    {"normalize", {"./C:foo"}, ".\\C:foo"},
    {"normalize", {"ab:"}, ".\\ab:"},
    {"normalize", {"x/a:/b"}, ".\\x\\a:\\b"},
    {"normalize", {"ab:c"}, "ab:c"},
    // A device name before a colon is the root of what follows: relative, and out of ".."'s
    // reach, also after leading "." parts (node: "." and "nul:x") and when ".." brought it to
    // the front (node: "CON:x").
    {"normalize", {"CON:"}, ".\\CON:."},
    {"normalize", {"nul:a"}, ".\\nul:a"},
    {"normalize", {"COM1:../.."}, ".\\COM1:..\\.."},
    {"normalize", {"lpt\u00b9:x"}, ".\\lpt\u00b9:x"},
    {"normalize", {"COM0:x"}, "COM0:x"},
    {"normalize", {".\\COM1:..\\.."}, ".\\COM1:..\\.."},
    {"join", {".", "nul:x"}, ".\\nul:x"},
    {"join", {"a", "..", "CON:x"}, ".\\CON:x"},
    // A reserved name and one more character is a plain name (node: ".\NULL", ".\COM10").
    {"normalize", {"NULL"}, "NULL"},
    {"normalize", {"COM10"}, "COM10"},
    // "\\.\" and "\\?\" are whole roots: what follows is a path in the device namespace.
    {"normalize", {"\\\\.\\COM1"}, "\\\\.\\COM1"},
    {"normalize", {"//?/C:/a/.."}, "\\\\?\\C:"},
    {"normalize", {"C:\\temp\\\\foo\\bar\\..\\"}, "C:\\temp\\foo\\"},
    {"normalize", {"C:////temp\\\\/\\/\\/foo/bar"}, "C:\\temp\\foo\\bar"},
    {"normalize", {"//server/share"}, "\\\\server\\share\\"},
    {"normalize", {"\\\\server\\share\\a\\..\\.."}, "\\\\server\\share\\"},
    {"normalize", {"C:"}, "C:."},
    {"normalize", {"C:..\\a"}, "C:..\\a"},
    {"normalize", {"/"}, "\\"},
    {"normalize", {"a/b/../../.."}, ".."},
    {"resolve", {"C:\\foo", "bar"}, "C:\\foo\\bar"},
    {"resolve", {"bar"}, "C:\\work\\studio\\bar"},
    {"resolve", {"/x"}, "C:\\x"},
    {"resolve", {"C:bar"}, "C:\\work\\studio\\bar"},
    {"resolve", {"D:bar"}, "D:\\bar"},
    {"resolve", {"C:\\a", "D:\\b", "c"}, "D:\\b\\c"},
    {"resolve", {"D:\\b", "C:x"}, "C:\\work\\studio\\x"},
    {"resolve", {"\\\\server\\share\\a", "..\\..\\b"}, "\\\\server\\share\\b"},
    {"resolve", {}, "C:\\work\\studio"},
    {"resolve", {"\\\\.\\COM1", ".."}, "\\\\.\\"},
    {"resolve", {"//?/UNC/server/share/a", "../.."}, "\\\\?\\UNC\\server"},
};

}  // namespace orivane::testing
