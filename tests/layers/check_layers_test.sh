#!/usr/bin/env bash
# The layer check against small made-up trees: each row a folder, one
# include in a file of it, whether the check must pass, and the file's name
# (a.cpp unless given).
set -u
check="$(cd "$(dirname "$0")" && pwd)/check_layers.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

rows=(
    'platform|#include <driver/view_file.h>|fail'
    'platform|#include "driver/view_file.h"|fail'
    'platform|#  include "text/text_stream.h"|pass'
    'console|#include <platform/terminal.h>|pass'
    'text|#include "platform/terminal.h"|fail'
    'text|#include <unistd.h>|fail'
    'text|#include <sys/stat.h>|fail'
    'text|#include <linux/magic.h>|fail'
    'text|#include <cstdint>|pass'
    'text|#include <immintrin.h>|pass'
    'text|#include "text/newline_map.h"|pass'
    'driver|#include <sys/stat.h>|pass'
    'extras|#include <cstdint>|fail'
    'paging|#include "platform/terminal.h"|fail|a.h'
    'paging|#include "platform/input_file.h"|fail|a.h'
    'paging|#include "platform/terminal.h"|pass'
    'paging|#include "platform/output.h"|pass|a.h'
    'platform|        end_process(1);|fail'
    'platform|    end_process_telling(1, why, "the terminal");|fail'
    'console|            platform::end_process(1);|fail'
    'dialogs|    vesk::platform::output_lost();|fail|a.h'
    'paging|    std::exit(1);|fail'
    'platform|    _exit(1);|fail'
    'commands|        platform::end_process(1);|pass'
    'driver|    end_as_requested(*asked);|pass'
    'platform|    output_lost();|pass|process_end.cpp'
    'platform|// ends as output_lost() does|pass'
    'platform|    if (r.output_lost) {|pass'
    'platform|    bool ending() const override { return end_requested() != nullptr; }|pass'
)
failed=0
for row in "${rows[@]}"; do
    IFS='|' read -r folder include expected file <<<"$row"
    rm -rf "$tmp/src"
    mkdir -p "$tmp/src/$folder" "$tmp/src/text" "$tmp/src/driver"
    printf '%s\n' "$include" >"$tmp/src/$folder/${file:-a.cpp}"
    if bash "$check" "$tmp/src" >"$tmp/out" 2>&1; then got=pass; else got=fail; fi
    if [ "$got" != "$expected" ]; then
        echo "src/$folder: '$include': expected $expected, got $got:"
        cat "$tmp/out"
        failed=1
    fi
done
[ "$failed" = 0 ] && echo "${#rows[@]} passed, 0 failed"
exit "$failed"
