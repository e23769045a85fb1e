#!/usr/bin/env bash
# The folders of src/ are layers, lowest first; a file may include its own
# folder and those below it, never one above. Prints each include that
# breaks the order and fails if there is one.
set -u
src=${1:?usage: check_layers.sh SRC_DIR}
layers=(platform console paging dialogs commands driver)

rank() {
    local i
    for i in "${!layers[@]}"; do
        [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }
    done
    echo -1
}

bad=0
for dir in "$src"/*/; do
    own=$(basename "$dir")
    own_rank=$(rank "$own")
    if [ "$own_rank" -lt 0 ]; then
        echo "src/$own/ is no layer: add it to the list in $0"
        bad=1
        continue
    fi
    while IFS= read -r hit; do
        file=${hit%%:*}
        target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$hit")
        target_rank=$(rank "$target")
        if [ "$target_rank" -lt 0 ] || [ "$target_rank" -gt "$own_rank" ]; then
            echo "${file#"$src"/} includes $target/, which is above $own/"
            bad=1
        fi
    done < <(grep -H -E '^[[:space:]]*#[[:space:]]*include "[^/"]+/' "$dir"*.h "$dir"*.cpp 2>/dev/null)
done
[ "$bad" = 0 ] && echo "layers in order: ${layers[*]}"
exit "$bad"
