#!/usr/bin/env python3
"""Checks that `tools/install-deps.sh run` installs what the shell runs.

Every program the code hands to its child-process helpers (the functions of
src/common/child_process.hpp that take an argument list) must come from a package of the run set, or from an essential
package, which every Debian system has. The program names are read from the
sources:

- a braced argument list passed to a helper, or returned from a function in a
  file that starts child processes, names its program first, as a literal;
- a program looked up with `which` is one the code starts afterwards;
- any other first argument is an expression, and must be one of COMPUTED.

The offline page's pictographs must also be covered by a colour font of the
run set. Given a build's CPackConfig.cmake, the .deb's Depends or Recommends
must name each of these packages (but the essential ones and
NOT_ASKED_BY_PACKAGE). Prints one line per fault and exits 1 when there is any.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import unicodedata
from pathlib import Path

# Programs named in the code that are no Debian package: Windows programs,
# which on Linux fail to start as the program expects them to.
NOT_PACKAGES = {
    "cmd": "starts Windows installers; here the start fails with \"Failed to start installer\"",
    "reg": "reads the installer's language from the Windows registry; here no language is found",
}

# Programs of the run set that the .deb does not ask for.
NOT_ASKED_BY_PACKAGE = {
    "osslsigncode": "it checks Windows installers only, which cannot start here",
}

# Program expressions that are no literal, by file and expression text.
COMPUTED = {
    ("src/shell/window_commands.cpp", "*exe"): "the program's own executable",
    ("src/shell/speech.cpp", "tool"): "the speech tool, found with `which`",
    ("src/shell/speech.cpp", "argv"): "the speech tool, found with `which`",
    ("src/update/launch.cpp", "command"):
        "the lists installer_command returns, or an AppImage itself",
}


def blank_comments(text):
    """The text with comments replaced by blanks; string literals kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not text[i - 1].isalnum()):
            delim = text[i + 2:text.index("(", i)]
            end = text.index(")" + delim + '"', i) + len(delim) + 2
            out.append(text[i:end])
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def split_top(text, start, closer):
    """The top-level comma-separated items from text[start] up to `closer`."""
    items, depth, i, item = [], 0, start, []
    pairs = {"(": ")", "{": "}", "[": "]"}
    while i < len(text):
        c = text[i]
        if c in "\"'":
            j = i + 1
            while text[j] != c:
                j += 2 if text[j] == "\\" else 1
            item.append(text[i:j + 1])
            i = j + 1
            continue
        if depth == 0 and (c == closer or c == ","):
            items.append("".join(item).strip())
            if c == closer:
                return items
            item = []
        else:
            if c in pairs:
                depth += 1
            elif c in pairs.values():
                depth -= 1
            item.append(c)
        i += 1
    return items


LITERAL = re.compile(r'^"((?:[^"\\]|\\.)*)"$')


def literal(item):
    match = LITERAL.match(item)
    return match.group(1) if match else None


def string_constants(root):
    """Every `kName = "text"` of the code, by name."""
    found = {}
    for path in source_files(root):
        for name, value in re.findall(r'\b(k[A-Z]\w*)\s*=\s*"([^"\\]*)"', path.read_text()):
            found[name] = value
    return found


def child_process_helpers(header):
    """{function: position of its argument list} of the child-process header."""
    helpers = {}
    text = blank_comments(header.read_text())
    for match in re.finditer(r"\b(\w+)\s*\(", text):
        params = split_top(text, match.end(), ")")
        for index, param in enumerate(params):
            if re.fullmatch(r"const std::vector<std::string>&\s*argv", param):
                helpers[match.group(1)] = index
    return helpers


def source_files(root):
    for top in ("src", "lib"):
        for path in sorted((root / top).rglob("*")):
            if path.suffix in (".cpp", ".hpp") and not path.stem == "child_process":
                yield path


def programs_in_code(root, helpers):
    """{program: [where]}, and faults for expressions that name no program."""
    programs, faults = {}, []
    constants = string_constants(root)
    call = re.compile(r"\b(%s)\s*\(" % "|".join(helpers))

    def add(name, where):
        programs.setdefault(name, []).append(where)

    for path in source_files(root):
        text = path.read_text()
        if not call.search(text):
            continue
        text = blank_comments(text)
        rel = path.relative_to(root).as_posix()

        def line(pos):
            return f"{rel}:{text.count(chr(10), 0, pos) + 1}"

        for match in call.finditer(text):
            pos = match.end()
            first = split_top(text, pos, ")")[helpers[match.group(1)]]
            argv = split_top(first, 1, "}") if first.startswith("{") else [first]
            name = literal(argv[0])
            if name is not None:
                add(name, line(pos))
            elif (rel, argv[0]) not in COMPUTED:
                faults.append(f"{line(pos)}: the program `{argv[0]}` is no literal and not "
                              "known to the check (see COMPUTED in this script)")
            if name == "which" and len(argv) > 1:
                probed = re.fullmatch(r"(?:std::string\()?(k\w+)\)?", argv[1])
                probed = constants.get(probed.group(1)) if probed else literal(argv[1])
                if probed is None:
                    faults.append(f"{line(pos)}: `which` looks up `{argv[1]}`, no known name")
                else:
                    add(probed, line(pos))
        for match in re.finditer(r"\breturn\s*\{", text):
            name = literal(split_top(text, match.end(), "}")[0])
            if name is not None:
                add(name, line(match.start()))
    return programs, faults


def owners(path):
    """The packages that ship a file, by its path or the path it links to."""
    paths = {path, os.path.realpath(path)}
    for p in list(paths):  # merged /usr: a file may be known under /bin or /usr/bin
        paths.add(p[4:] if p.startswith("/usr/") else "/usr" + p)
    for p in sorted(paths):
        run = subprocess.run(["dpkg-query", "-S", p], capture_output=True, text=True)
        if run.returncode == 0:
            names = run.stdout.split("\n")[0].rsplit(": ", 1)[0]
            return [n.strip().split(":")[0] for n in names.split(",")]
    return []


def essential(package):
    run = subprocess.run(["dpkg-query", "-W", "-f", "${Essential}", package],
                         capture_output=True, text=True)
    return run.stdout.strip() == "yes"


def package_relations(cpack_config):
    """The packages the .deb's Depends and Recommends name (any alternative)."""
    text = cpack_config.read_text()
    named = set()
    for field in ("DEPENDS", "RECOMMENDS"):
        match = re.search(r'^set\(CPACK_DEBIAN_PACKAGE_%s "([^"]*)"\)$' % field, text, re.M)
        for alternative in re.split(r"[,|]", match.group(1) if match else ""):
            named.add(re.sub(r"\(.*\)", "", alternative).strip())
    return named


class Check:
    def __init__(self, run_set, package_asks):
        self.run_set = run_set
        self.package_asks = package_asks  # None: the .deb is not checked
        self.faults = []

    def provided(self, what, path, reason_not_asked=None):
        """True when the file comes from the run set or an essential package."""
        found = owners(path)
        if not found:
            self.faults.append(f"{what}: {path} belongs to no Debian package")
            return False
        package = next((p for p in found if p in self.run_set or essential(p)), None)
        if package is None:
            self.faults.append(f"{what}: comes from {', '.join(found)}, which the run set "
                               "does not install")
            return False
        if package not in self.run_set:
            print(f"ok: {what}: {package} (essential)")
        elif self.package_asks is None or package in self.package_asks:
            print(f"ok: {what}: {package}")
        elif reason_not_asked:
            print(f"ok: {what}: {package}, which the .deb leaves out: {reason_not_asked}")
        else:
            self.faults.append(f"{what}: the .deb neither depends on {package} nor recommends it")
        return True


def check_programs(check, root, helpers):
    programs, faults = programs_in_code(root, helpers)
    check.faults += faults
    for name in sorted(programs):
        what = f"{name} (named at {', '.join(programs[name])})"
        if name in NOT_PACKAGES:
            print(f"ok: {what}: no package, {NOT_PACKAGES[name]}")
            continue
        path = shutil.which(name)
        if path is None:
            check.faults.append(f"{what}: not installed; add its package to the run set of "
                                "tools/install-deps.sh")
            continue
        check.provided(what, path, NOT_ASKED_BY_PACKAGE.get(name))
    for name in sorted(set(NOT_PACKAGES) - set(programs)):
        check.faults.append(f"{name}: listed as no package, but the code no longer starts it")


def check_pictographs(check, page):
    for char in sorted({c for c in page.read_text() if ord(c) >= 0x1F000}):
        what = f"U+{ord(char):04X} {unicodedata.name(char, '')} on {page.name}"
        fonts = subprocess.run(
            ["fc-list", "--format", "%{file}\n", f":charset={ord(char):x}:color=True"],
            capture_output=True, text=True).stdout.split()
        if not fonts:
            check.faults.append(f"{what}: no colour font draws it")
        elif not any(check.provided(what, font) for font in fonts):
            check.faults.append(f"{what}: no colour font of the run set draws it")


def main():
    repo = Path(__file__).resolve().parents[2]
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--code", type=Path, default=repo, help="the tree whose src/ and lib/ are read")
    parser.add_argument("--page", type=Path, default=repo / "scripts" / "offline-page.html")
    parser.add_argument("--cpack-config", type=Path,
                        help="CPackConfig.cmake of a build: the .deb must ask for these packages")
    args = parser.parse_args()
    listed = subprocess.run(["bash", str(repo / "tools" / "install-deps.sh"), "run", "--list"],
                            capture_output=True, text=True, check=True)
    asks = package_relations(args.cpack_config) if args.cpack_config else None
    check = Check(set(listed.stdout.split()), asks)
    helpers = child_process_helpers(repo / "src" / "common" / "child_process.hpp")
    if not helpers:
        check.faults.append("src/common/child_process.hpp: no function takes an argument list")
    check_programs(check, args.code, helpers)
    check_pictographs(check, args.page)
    for fault in check.faults:
        print("FAULT:", fault)
    return 1 if check.faults else 0


if __name__ == "__main__":
    sys.exit(main())
