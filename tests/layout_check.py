#!/usr/bin/env python3
"""Checks the include rules of docs/architecture.md over src/:

    python3 tests/layout_check.py SRC_DIR
    python3 tests/layout_check.py --self-test

- A quoted include names its folder from src/ ("engine/wav_reader.h") and
  the file exists there.
- Each folder includes only the folders it may: platform/ nothing but
  itself; engine/ platform/ (engine/legacy/ too, the rest of engine/ never
  legacy/); hushfind/ the engine and the platform; hushkit/common/ the
  engine and the platform; a hushkit command its own folder, common/, the
  engine and the platform, never another command or the top of hushkit/;
  python/ (the module) hushkit/common/, the commands, the engine and the
  platform, never the top of hushkit/.
- Only platform/ includes system headers (<windows.h>, <unistd.h>,
  <sys/...>): elsewhere an angle include is a C++ standard header or one of
  the few library headers listed below for that folder.

Prints each broken rule as FILE:LINE: what, and exits 1 when there is one.
"""
import os
import re
import sys
import tempfile

# The C++17 standard library, and the C headers in their <cname> form.
STANDARD = set("""
algorithm any array atomic bitset cassert cctype cerrno cfenv cfloat charconv chrono cinttypes climits clocale
cmath codecvt complex condition_variable csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime
cuchar cwchar cwctype deque exception execution filesystem forward_list fstream functional future
initializer_list iomanip ios iosfwd iostream istream iterator limits list locale map memory memory_resource
mutex new numeric optional ostream queue random ratio regex scoped_allocator set shared_mutex sstream stack
stdexcept streambuf string string_view system_error thread tuple type_traits typeindex typeinfo
unordered_map unordered_set utility valarray variant vector
""".split())

# Library headers a folder may use besides the standard ones, by prefix.
LIBRARIES = {
    "engine": ("emmintrin.h", "immintrin.h",  # the SSE2 and AVX2 searches
               "sndfile.h",                   # the formats decoded by libsndfile (engine/sound_file.cpp)
               "mpg123.h",                    # its MP3 decoder, made quiet (engine/mpg123_quiet.cpp)
               "soxr.h"),                     # pieces at another rate (engine/resampler.cpp)
    "hushkit": ("CLI/", "nlohmann/"),          # the command line and JSON
    "python": ("pybind11/",),                  # the Python module's bindings
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def folder_of(relative):
    """The folder a file under src/ belongs to: 'engine', 'engine/legacy',
    'hushkit/common', 'hushkit/gaps', 'hushkit' (its top), ..."""
    parts = relative.split("/")[:-1]
    if parts[:1] == ["engine"] and parts[1:2] == ["legacy"]:
        return "engine/legacy"
    if parts[:1] == ["hushkit"] and len(parts) > 1:
        return "hushkit/" + parts[1]
    return parts[0] if parts else ""


def may_include(folder, target):
    """Whether a file of `folder` may include one of folder `target`."""
    if folder == target:
        return True
    below = {"platform"}
    if folder == "platform":
        return False
    if folder == "engine":
        return target in below
    below |= {"engine", "engine/legacy"}
    if folder in ("engine/legacy", "hushfind", "hushkit/common"):
        return target in below
    if folder.startswith("hushkit/"):  # a command
        return target in below | {"hushkit/common"}
    if folder == "hushkit":  # main and the command line: every command
        return target in below or target.startswith("hushkit/")
    if folder == "python":  # the module: the commands' parts, never the command line
        return target in below or (target.startswith("hushkit/") and target != "hushkit")
    return False


def may_use_system(folder, header):
    if folder == "platform":
        return True
    if header in STANDARD:
        return True
    allowed = LIBRARIES.get(folder.split("/")[0], ())
    return any(header == a or (a.endswith("/") and header.startswith(a)) for a in allowed)


def check(src):
    problems = []
    for directory, _, names in os.walk(src):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, src).replace(os.sep, "/")
            folder = folder_of(relative)
            with open(path, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    kind, header = match.groups()
                    where = f"{relative}:{number}"
                    if kind == "<":
                        if not may_use_system(folder, header):
                            problems.append(f"{where}: <{header}> is a system or library header outside platform/")
                        continue
                    if not os.path.isfile(os.path.join(src, header)):
                        problems.append(f'{where}: "{header}" does not name a file from src/')
                        continue
                    target = folder_of(header)
                    if not may_include(folder, target):
                        problems.append(f'{where}: {folder}/ may not include "{header}" ({target}/)')
    return problems


def self_test():
    """Plants one file per rule in a small tree and expects each to be
    reported, and nothing for the allowed includes."""
    files = {
        "platform/platform.h": "#include <vector>\n",
        "platform/platform_posix.cpp": '#include <unistd.h>\n#include "platform/platform.h"\n',
        "engine/wav_reader.h": '#include <cstdint>\n#include "platform/platform.h"\n',
        "engine/legacy/gap_scan.h": '#include "engine/wav_reader.h"\n',
        "engine/bad_legacy.cpp": '#include "engine/legacy/gap_scan.h"\n',
        "engine/bad_os.cpp": "#include <unistd.h>\n",
        "engine/bad_json.cpp": "#include <nlohmann/json.hpp>\n",
        "engine/sample_search_avx2.cpp": "#include <immintrin.h>\n",
        "platform/bad_up.cpp": '#include "engine/wav_reader.h"\n',
        "hushfind/main.cpp": '#include "engine/legacy/gap_scan.h"\n',
        "hushfind/bad_kit.cpp": '#include "hushkit/common/options/jobs.h"\n',
        "hushkit/common/options/jobs.h": "#include <CLI/CLI.hpp>\n",
        "hushkit/common/bad_command.cpp": '#include "hushkit/gaps/gaps.h"\n',
        "hushkit/gaps/gaps.h": '#include "hushkit/common/options/jobs.h"\n#include "engine/wav_reader.h"\n',
        "hushkit/split/bad_other.cpp": '#include "hushkit/gaps/gaps.h"\n',
        "hushkit/split/bad_relative.cpp": '#include "gaps.h"\n',
        "hushkit/split/bad_windows.cpp": "#include <windows.h>\n",
        "hushkit/cli.cpp": '#include "hushkit/gaps/gaps.h"\n#include <CLI/CLI.hpp>\n',
        "python/python_module.cpp": '#include "hushkit/common/options/jobs.h"\n#include <pybind11/numpy.h>\n',
        "python/levels.cpp": '#include "hushkit/gaps/gaps.h"\n',
        "python/bad_command_line.cpp": '#include "hushkit/cli.cpp"\n',
        "python/bad_cli.cpp": "#include <CLI/CLI.hpp>\n",
    }
    with tempfile.TemporaryDirectory() as src:
        for relative, text in files.items():
            path = os.path.join(src, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as out:
                out.write(text)
        problems = check(src)
    reported = sorted({p.split(":", 1)[0] for p in problems})
    expected = sorted(name for name in files if os.path.basename(name).startswith("bad_"))
    if reported != expected:
        print("self-test: expected reports for", expected, "got", problems)
        return 1
    print(f"self-test: {len(problems)} planted faults found, none where the rules allow")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    problems = check(sys.argv[1])
    for problem in problems:
        print(problem)
    if not problems:
        print(f"the include rules hold over {sys.argv[1]}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
