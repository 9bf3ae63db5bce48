#!/usr/bin/env python3
"""Chooses the sources a unity build (KESTRANE_UNITY) compiles alone, so that batches do not clash.

usage: unity_guard.py CTAGS SOURCE_ROOT SOURCES_TSV OUT_CMAKE OUT_LIST

SOURCES_TSV has a line "target<TAB>folder<TAB>source" per C/C++ source. In a batch, a source sees what
the sources before it declared at file scope and what the headers they included declare. So a source
is kept alone when
  - it gives file scope (anonymous namespace or static) to a name another source of its target
    already gave file scope: the build would fail or, with overloads, quietly call the other file's
    function;
  - it gives file scope to a name that a header of the tree declares in the same namespace (a
    namespace, a type, a variable): an earlier source may include that header;
  - it defines a macro it does not undefine, or has a using-directive at file scope (other than the
    standard literals): both reach into the sources after it.
A target's sources are compared all together, not batch by batch: batches move when a source is
added. OUT_CMAKE sets SKIP_UNITY_BUILD_INCLUSION on the chosen sources; OUT_LIST says why.

Sources of one target whose only fault is the same using-directives (a test folder's sources often
all open the namespace under test) are batched together instead, apart from the target's other
sources: each already sees that namespace, and they are compared with each other for file-scope
names as above. Such a target is built in CMake's GROUP mode, its other sources in batches of
BATCH_SIZE in their listed order, as BATCH mode would.
"""
import collections
import json
import os
import re
import subprocess
import sys

KINDS = {"function", "variable", "class", "struct", "union", "enum", "typedef"}
# GoogleTest's macros read as function definitions to ctags.
NOT_NAMES = re.compile(r"(TEST|TEST_F|TEST_P|TYPED_TEST\w*|INSTANTIATE_\w+|REGISTER_\w+)$")
ANON = re.compile(r"__anon[0-9a-f]+")
BATCH_SIZE = 16


def file_local(tags):
    """Names the source gives file scope, each with its line."""
    names = {}
    for t in tags:
        kind, scope = t.get("kind"), t.get("scope", "")
        if kind not in KINDS or NOT_NAMES.match(t["name"]):
            continue
        anon = t.get("scopeKind") == "namespace" and ANON.search(scope.rsplit("::", 1)[-1])
        static = t.get("file") and t.get("scopeKind", "namespace") == "namespace"
        if anon or static:
            # What an anonymous namespace declares is seen in the namespace around it.
            outer = re.sub(r"(::)?__anon[0-9a-f]+", "", scope).lstrip(":")
            names.setdefault(f"{outer}::{t['name']}" if outer else t["name"], t.get("line", 0))
    return names


def header_names(ctags, root):
    """Names the tree's headers declare at namespace scope, but functions (those overload)."""
    headers = []
    for folder, subdirs, files in os.walk(root):
        subdirs[:] = [d for d in subdirs if not d.startswith((".", "build"))]
        headers += [os.path.join(folder, f) for f in files if f.endswith((".h", ".hpp", ".hxx"))]
    names = {}
    for t in run_ctags(ctags, headers):
        if t.get("kind") in ("function", "prototype") or t.get("scopeKind", "namespace") != "namespace":
            continue
        scope = t.get("scope", "")
        if ANON.search(scope):
            continue
        names.setdefault(f"{scope}::{t['name']}" if scope else t["name"], t["path"])
    return names


def run_ctags(ctags, files):
    out = subprocess.run([ctags, "--output-format=json", "--fields=+nKZSf", "--kinds-c++=+fvcsugdtn",
                          "--kinds-c=+fvsugdt", "--language-force=C++", "-o", "-", *files],
                         check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        t = json.loads(line)
        if t.get("_type") == "tag":
            yield t


def open_macros(tags):
    """Macros the source defines and leaves defined (from its text: ctags does not see #undef)."""
    return [t["name"] for t in tags if t.get("kind") == "macro"]


def main():
    ctags, root, sources_tsv, out_cmake, out_list = sys.argv[1:6]
    targets = collections.defaultdict(list)
    folders = {}
    with open(sources_tsv, encoding="utf-8") as f:
        for line in f:
            target, folder, src = line.rstrip("\n").split("\t")
            targets[target].append(src)
            folders.setdefault(src, set()).add(folder)
    sources = sorted(folders)
    tags = collections.defaultdict(list)
    for t in run_ctags(ctags, sources):
        tags[t["path"]].append(t)
    declared = header_names(ctags, root)

    alone = {}
    usings = {}
    for src in sources:
        with open(src, encoding="utf-8", errors="replace") as f:
            text = f.read()
        left = [m for m in open_macros(tags[src]) if not re.search(r"#\s*undef\s+" + m + r"\b", text)]
        using = [u for u in re.findall(r"^using\s+namespace\s+([\w:]+)\s*;", text, re.M)
                 if not re.fullmatch(r"std::(\w+::)?\w*literals", u)]
        taken = [n for n in file_local(tags[src]) if n in declared]
        if left:
            alone[src] = f"defines the macro {left[0]}"
        elif using and taken:
            alone[src] = f"using namespace {using[0]}; '{taken[0]}' is also declared in {declared[taken[0]]}"
        elif using:
            alone[src] = f"using namespace {using[0]}"
            usings[src] = tuple(sorted(set(using)))
        elif taken:
            alone[src] = f"'{taken[0]}' is also declared in {declared[taken[0]]}"
    targets_of = collections.Counter(src for srcs in targets.values() for src in set(srcs))
    grouped = {}  # target -> {source: unity group}
    for target, srcs in sorted(targets.items()):
        seen = {}
        for src in sorted(srcs):
            if src in alone:
                continue
            names = file_local(tags[src])
            shared = [n for n in names if n in seen]
            if shared:
                other, line = seen[shared[0]]
                alone[src] = f"{target}: '{shared[0]}' (line {names[shared[0]]}) also in {other}:{line}"
            else:
                for n, line in names.items():
                    seen.setdefault(n, (src, line))
        # A source's group is a property of its folder, not of its target: only sources of one target.
        if any(targets_of[src] > 1 for src in srcs):
            continue
        by_using = collections.defaultdict(list)
        for src in srcs:
            if src in usings:
                by_using[usings[src]].append(src)
        groups = {}
        for directives, members in sorted(by_using.items()):
            kept, seen = [], {}
            for src in members:
                names = file_local(tags[src])
                if not any(n in seen for n in names):
                    kept.append(src)
                    for n, line in names.items():
                        seen.setdefault(n, (src, line))
            if len(kept) < 2:
                continue
            tag = "-".join(d.replace("::", "_") for d in directives)
            for i, src in enumerate(kept):
                groups[src] = f"using-{tag}-{i // BATCH_SIZE}"
        if not groups:
            continue
        rest = [src for src in srcs if src not in alone]
        for i, src in enumerate(rest):
            groups[src] = f"batch-{i // BATCH_SIZE}"
        grouped[target] = groups
        for src in groups:
            if src in alone:
                alone[src] += " (batched with the target's sources that share it)"

    in_group = {src for groups in grouped.values() for src in groups}
    with open(out_cmake, "w", encoding="utf-8") as f:
        for src in sorted(alone):
            if src in in_group:
                continue
            for folder in sorted(folders[src]):
                f.write(f'set_source_files_properties("{src}" DIRECTORY "{folder}" '
                        "PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)\n")
        for target, groups in sorted(grouped.items()):
            f.write(f"set_target_properties({target} PROPERTIES UNITY_BUILD_MODE GROUP)\n")
            for src, group in sorted(groups.items()):
                for folder in sorted(folders[src]):
                    f.write(f'set_source_files_properties("{src}" DIRECTORY "{folder}" '
                            f'PROPERTIES UNITY_GROUP "{group}")\n')
    with open(out_list, "w", encoding="utf-8") as f:
        for src in sorted(alone):
            f.write(f"{src}: {alone[src]}\n")
    print(len(alone) - len(in_group & set(alone)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
