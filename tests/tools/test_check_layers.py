"""tools/check_layers.py against small trees made for each case.

Each case starts from a tree that passes (four components in a diamond, a
test folder including everything, an include that is allowed only through
the transitive rule) and adds one violation.
"""
import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

SOURCE_DIR = pathlib.Path(os.environ.get("RELLIX_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
CHECKER = SOURCE_DIR / "tools" / "check_layers.py"

TABLE = """\
# low at the bottom, left and right beside each other, top on both.
low:
left: low
right: low
top: left right
tests: *
"""

TOP_CMAKE = f"""\
cmake_minimum_required(VERSION 3.25)
project(Toy LANGUAGES C)
include({SOURCE_DIR}/cmake/Components.cmake)
rellix_read_components(${{CMAKE_SOURCE_DIR}}/cmake/components.txt components)
foreach(component IN LISTS components)
  add_subdirectory(${{component}})
endforeach()
add_subdirectory(tests)
rellix_write_target_folders()
"""


def library(name, links=""):
    return (f"add_library({name} STATIC {name}.c)\n"
            f"target_include_directories({name} PUBLIC ${{CMAKE_SOURCE_DIR}})\n"
            + (f"target_link_libraries({name} PUBLIC {links})\n" if links else ""))


BASE_FILES = {
    "CMakeLists.txt": TOP_CMAKE,
    "cmake/components.txt": TABLE,
    "low/CMakeLists.txt": library("low"),
    "low/low.h": "int low(void);\n",
    "low/low.c": '#include "low.h"\nint low(void) { return 1; }\n',
    "left/CMakeLists.txt": library("left", "low"),
    "left/left.h": '#include "low/low.h"\nint left(void);\n',
    "left/left.c": '#include "left/left.h"\nint left(void) { return low(); }\n',
    "right/CMakeLists.txt": library("right", "low"),
    "right/right.h": "#include <low/low.h>\nint right(void);\n",
    "right/right.c": '#include "right.h"\nint right(void) { return low(); }\n',
    "top/CMakeLists.txt": library("top", "left right"),
    "top/top.h": "int top(void);\n",
    # low only through left and right: allowed by the transitive rule.
    "top/top.c": '#include "top/top.h"\n#include "left/left.h"\n#include "right/right.h"\n'
                 '#include "low/low.h"\nint top(void) { return left() + right() + low(); }\n',
    "tests/CMakeLists.txt": "add_executable(toy_test toy_test.c)\ntarget_link_libraries(toy_test top)\n",
    "tests/toy_test.c": '#include "top/top.h"\n#include "../left/left.h"\n#include <right/right.h>\n'
                        "int main(void) { return top() - 3 + left() - 1 + right() - 1; }\n",
}


class CheckLayersTest(unittest.TestCase):
    def setUp(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="rellix-layers-test-"))
        self.addCleanup(shutil.rmtree, self.root)
        for rel, text in BASE_FILES.items():
            self.write(rel, text)

    def write(self, rel, text):
        path = self.root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)

    def append(self, rel, text):
        with open(self.root / rel, "a") as f:
            f.write(text)

    def check(self, links="none"):
        done = subprocess.run(["/usr/bin/python3", str(CHECKER), "--root", str(self.root), "--links", links],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return done.returncode, done.stdout

    def assertRefused(self, expected, links="none"):
        code, out = self.check(links)
        self.assertEqual(code, 1, out)
        self.assertIn(expected, out)

    def assertIncludeCases(self, cases):
        # Each (file, include line, refused with, or None when allowed): the
        # line added to the file, checked, and the file put back.
        for rel, line, refused in cases:
            with self.subTest(f"{rel}: {line.strip()}"):
                original = (self.root / rel).read_text()
                self.write(rel, original + line)
                if refused is None:
                    code, out = self.check()
                    self.assertEqual(code, 0, out)
                else:
                    self.assertRefused(refused)
                self.write(rel, original)

    def test_the_clean_tree_passes_with_its_link_graph(self):
        code, out = self.check("configure")
        self.assertEqual(code, 0, out)
        self.assertIn("4 components", out)

    def test_each_kind_of_include_is_refused(self):
        cases = [
            ("quoted", '#include "right/right.h"\n', 'left includes "right/right.h" of right'),
            ("angle bracket", "#include <top/top.h>\n", "left includes <top/top.h> of top"),
            ("relative", '#include "../right/right.h"\n', 'left includes "../right/right.h" of right'),
            ("relative, spaced", '#  include   "./../top/top.h"\n', "of top"),
            ("a test-only folder", '#include "tests/fixture.h"\n', "of tests"),
        ]
        for name, line, expected in cases:
            with self.subTest(name):
                self.write("left/left.c", BASE_FILES["left/left.c"] + line)
                self.assertRefused(expected)
        self.write("left/left.c", BASE_FILES["left/left.c"])
        self.assertEqual(self.check()[0], 0)

    def test_folders_of_the_application_that_include_each_other_are_refused(self):
        # The application's folders are layers: Root may name Conversations or
        # the other way round, not both; a folder of another component may.
        self.write("cmake/components.txt", TABLE.replace("tests: *", "RellixApp/Source: top\ntests: *"))
        self.write("RellixApp/Source/Pages/pages.h", '#include "top/top.h"\n')
        self.write("RellixApp/Source/Root/root.c", '#include "RellixApp/Source/Conversations/list.h"\n')
        self.write("RellixApp/Source/Conversations/list.h", '#include "RellixApp/Source/Pages/pages.h"\n')
        self.write("RellixApp/Source/main.c", '#include "RellixApp/Source/Root/root.h"\n')
        self.write("top/inner/a.h", '#include "top/other/b.h"\n')
        self.write("top/other/b.h", '#include "top/inner/a.h"\n')
        self.assertEqual(self.check()[0], 0, self.check()[1])
        self.write("RellixApp/Source/Conversations/list.c", '#include "RellixApp/Source/Root/root.h"\n')
        self.assertRefused("RellixApp/Source: its folders include each other in a cycle Conversations -> Root -> "
                           "Conversations (RellixApp/Source/Conversations/list.c:1; RellixApp/Source/Root/root.c:1)")

    def test_sources_outside_the_table_are_refused(self):
        self.write("stray/stray.c", "int stray(void) { return 0; }\n")
        self.assertRefused("stray: has sources (stray/stray.c) but no row")

    def test_a_nested_folder_belongs_to_its_component(self):
        self.write("top/inner/inner.h", '#include "left/left.h"\n')
        self.assertEqual(self.check()[0], 0)
        self.write("left/inner/inner.h", '#include "top/top.h"\n')
        self.assertRefused("left includes")

    def test_a_link_edge_pointing_the_wrong_way_is_refused(self):
        # The sources stay clean: only CMake's graph shows this one.
        self.append("right/CMakeLists.txt", "target_link_libraries(right PRIVATE left)\n")
        self.assertRefused("link: right (right) links left (left)", links="configure")

    def test_a_use_kept_to_its_row_does_not_pass_upwards(self):
        # left and right keep low to themselves: top, which reached low only
        # through them, may include it no more, while they still may.
        self.write("cmake/components.txt", TABLE.replace("left: low", "left: =low").replace("right: low", "right: =low"))
        self.assertRefused('top/top.c:4: top includes "low/low.h" of low')
        code, out = self.check()
        self.assertNotIn("left/", out)
        self.assertNotIn("right/", out)
        # Passed on by one of them is enough.
        self.write("cmake/components.txt", TABLE.replace("left: low", "left: =low"))
        self.assertEqual(self.check()[0], 0)
        # Named by top itself, kept or not, it is top's again.
        self.write("cmake/components.txt", TABLE.replace("left: low", "left: =low").replace("right: low", "right: =low")
                   .replace("top: left right", "top: left right =low"))
        self.assertEqual(self.check()[0], 0)

    def test_a_kept_wildcard_and_a_kept_link_edge(self):
        # Two folders under one prefix, kept by left as a wildcard; a row
        # above left that links one of them directly is refused.
        table = ("low:\nlib/a: low\nlib/b: low\nleft: =lib/*\nright: low\ntop: left right\ntests: *\n")
        self.write("cmake/components.txt", table)
        for name in ("a", "b"):
            self.write(f"lib/{name}/CMakeLists.txt", library(f"lib_{name}", "low"))
            self.write(f"lib/{name}/lib_{name}.c", f'#include "low/low.h"\nint lib_{name}(void) {{ return low(); }}\n')
        self.write("left/left.c", BASE_FILES["left/left.c"] + '#include "lib/a/x.h"\n#include "lib/b/y.h"\n')
        self.write("lib/a/x.h", "\n")
        self.write("lib/b/y.h", "\n")
        code, out = self.check("configure")
        self.assertEqual(code, 0, out)
        self.append("top/CMakeLists.txt", "target_link_libraries(top PRIVATE lib_b)\n")
        self.assertRefused("link: top (top) links lib_b (lib/b), which it may not use", links="configure")
        self.write("top/top.c", BASE_FILES["top/top.c"] + '#include "lib/a/x.h"\n')
        self.assertRefused('top includes "lib/a/x.h" of lib/a')

    def test_headers_a_component_keeps_to_itself(self):
        # low offers an interface/ folder: from then on the rows above reach
        # low only through it, while low itself and the test folder reach
        # every header. A *Internal.h header is low's own wherever it lies.
        self.write("low/interface/low_api.h", "int low_api(void);\n")
        self.write("low/lowInternal.h", "int low_internal(void);\n")
        self.write("low/interface/lowInternal.h", "int low_internal_api(void);\n")
        self.write("low/interface_old.h", "int low_old(void);\n")
        for rel in ("left/left.h", "right/right.h", "top/top.c"):
            self.write(rel, BASE_FILES[rel].replace("low/low.h", "low/interface/low_api.h"))
        code, out = self.check()
        self.assertEqual(code, 0, out)
        cases = [
            # (file, include line, refused with, or None when allowed)
            ("left/left.c", '#include "low/interface/low_api.h"\n', None),
            ("top/top.c", "#include <low/interface/low_api.h>\n", None),
            ("left/left.c", '#include "low/low.h"\n',
             'left includes "low/low.h", a header of low outside its public folders (low/interface)'),
            ("top/top.c", '#include "../low/low.h"\n', "a header of low outside its public folders"),
            ("left/left.c", '#include "low/interface_old.h"\n', "a header of low outside its public folders"),
            ("left/left.c", '#include "low/lowInternal.h"\n', 'left includes "low/lowInternal.h", an internal header of low'),
            ("left/left.c", '#include "low/interface/lowInternal.h"\n', "an internal header of low"),
            ("low/low.c", '#include "low/lowInternal.h"\n', None),
            ("low/low.c", '#include "low.h"\n', None),
            ("tests/toy_test.c", '#include "low/lowInternal.h"\n#include "low/low.h"\n', None),
        ]
        self.assertIncludeCases(cases)

    def test_a_listed_component_offers_only_the_headers_its_line_names(self):
        # low keeps its headers beside its sources; cmake/public-headers.txt
        # names the ones the rows above may include.
        self.write("cmake/public-headers.txt", "# low's interface\nlow: low.h api/*.h\n")
        self.write("low/api/face.h", "int face(void);\n")
        self.write("low/detail.h", "int detail(void);\n")
        self.write("low/api/sub/deep.h", "int deep(void);\n")
        code, out = self.check()
        self.assertEqual(code, 0, out)
        cases = [
            ("left/left.c", '#include "low/api/face.h"\n', None),
            ("top/top.c", "#include <low/low.h>\n", None),
            ("left/left.c", '#include "low/detail.h"\n',
             'left includes "low/detail.h", a header of low not among its public headers (cmake/public-headers.txt)'),
            ("top/top.c", '#include "../low/detail.h"\n', "not among its public headers"),
            ("left/left.c", '#include "low/api/sub/deep.h"\n', "not among its public headers"),
            ("low/low.c", '#include "low/detail.h"\n', None),
            ("tests/toy_test.c", '#include "low/detail.h"\n', None),
        ]
        self.assertIncludeCases(cases)

    def test_a_malformed_public_header_list_is_refused(self):
        self.write("low/interface/low_api.h", "int low_api(void);\n")
        for rel in ("left/left.h", "right/right.h", "top/top.c"):
            self.write(rel, BASE_FILES[rel].replace("low/low.h", "low/interface/low_api.h"))
        cases = [
            ("a folder without a row", "middle: m.h\n", "middle has no row"),
            ("a name matching no header", "left: left.h gone.h\n", "left: gone.h names no header of it"),
            ("a line naming nothing", "left:\n", "not a '<folder>: <header> ...' line"),
            ("two lines for one folder", "left: left.h\nleft: left.h\n", "left has two lines"),
            ("a component with public folders", "low: low.h\n", "low has public folders"),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                self.write("cmake/public-headers.txt", text)
                self.assertRefused(expected)

    def test_an_interface_folder_with_a_row_of_its_own_is_not_its_parents(self):
        # lib/interface has a row: it is a component, not lib's public folder,
        # so lib keeps no public folders and its headers stay open to users.
        table = TABLE.replace("left: low", "lib: low\nlib/interface: low\nleft: low lib lib/interface")
        self.write("cmake/components.txt", table)
        self.write("lib/lib.h", "int lib(void);\n")
        self.write("lib/interface/face.h", "int face(void);\n")
        self.write("left/left.c", BASE_FILES["left/left.c"] + '#include "lib/lib.h"\n#include "lib/interface/face.h"\n')
        code, out = self.check()
        self.assertEqual(code, 0, out)

    def test_a_malformed_table_is_refused(self):
        cases = [
            ("a use listed below", TABLE.replace("left: low", "left: low top"), "left uses top, which is listed below it"),
            ("an unknown folder", TABLE.replace("right: low", "right: low middle"), "right uses middle, which has no row"),
            ("a wildcard matching nothing", TABLE.replace("top: left right", "top: left right mid/*"), "matches no folder"),
            ("a row without a colon", TABLE + "loose\n", "not a '<folder>: <uses> ...' row"),
            ("a kept use naming nothing", TABLE.replace("top: left right", "top: left right ="), "'=' names no folder"),
            ("a kept unknown folder", TABLE.replace("top: left right", "top: left right =mid"), "top uses mid, which has no row"),
            ("a kept use listed below", TABLE.replace("left: low", "left: =top"), "left uses top, which is listed below it"),
        ]
        for name, table, expected in cases:
            with self.subTest(name):
                self.write("cmake/components.txt", table)
                self.assertRefused(expected)


if __name__ == "__main__":
    unittest.main()
