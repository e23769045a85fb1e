#!/usr/bin/env bash
# The folders of src/ are layers, lowest first; a file may include its own
# folder and those below it, never one above, whether it names the file in
# quotes or in angle brackets. The lowest layer, text/, computes over bytes
# alone: it includes the C++ library's headers and no operating-system one.
# The process is ended only by the layers that own the program's ways out,
# commands/ and driver/, with what platform/process_end.* keeps for it (and
# by the signal handlers, which raise the signal): below them an end is
# asked for and left to them.
# Prints each include and each call that breaks these rules and fails if
# there is one.
set -u
src=${1:?usage: check_layers.sh SRC_DIR}
layers=(text platform console paging dialogs commands driver)
# Headers text/ may include besides the C++ library's: the processor's
# instructions, and the matcher's library, which asks nothing of the system.
text_may_include=(immintrin.h pcre2.h)
# Headers that a layer's own headers keep out, a layer and its list a row:
# every file of paging/ includes the viewer's state, so what a header of
# paging/ includes, all of paging/ compiles against; the terminal and the
# opening of inputs stay in the .cpp files that use them.
kept_out_of_headers=(
    'paging:platform/terminal.h platform/input_file.h'
)

rank() {
    local i
    for i in "${!layers[@]}"; do
        [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }
    done
    echo -1
}

kept_out_of_headers_of() {
    local row
    for row in "${kept_out_of_headers[@]}"; do
        [ "${row%%:*}" = "$1" ] && { echo "${row#*:}"; return; }
    done
}

is_project_folder() {
    [ -d "$src/$1" ]
}

bad=0
for dir in "$src"/*/; do
    own=$(basename "$dir")
    own_rank=$(rank "$own")
    kept_out=$(kept_out_of_headers_of "$own")
    if [ "$own_rank" -lt 0 ]; then
        echo "src/$own/ is no layer: add it to the list in $0"
        bad=1
        continue
    fi
    while IFS= read -r hit; do
        file=${hit%%:*}
        name=$(sed -E 's/^[^:]*:[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]*)[>"].*/\1/' <<<"$hit")
        quoted=0
        [[ "$hit" =~ include[[:space:]]*\" ]] && quoted=1
        if [[ "$file" == *.h && " $kept_out " == *" $name "* ]]; then
            echo "${file#"$src"/} includes $name, which the headers of $own/ keep out"
            bad=1
        fi
        if [[ "$name" == */* ]]; then
            target=${name%%/*}
            if [ "$quoted" = 1 ] || is_project_folder "$target"; then
                target_rank=$(rank "$target")
                if [ "$target_rank" -lt 0 ] || [ "$target_rank" -gt "$own_rank" ]; then
                    echo "${file#"$src"/} includes $target/, which is above $own/"
                    bad=1
                fi
                continue
            fi
        fi
        # An include of no layer of the program: for text/, a header of the
        # C++ library has no dot and no folder.
        if [ "$own" = text ] && [ "$quoted" = 0 ] && [[ "$name" == */* || "$name" == *.* ]] \
            && [[ " ${text_may_include[*]} " != *" $name "* ]]; then
            echo "${file#"$src"/} includes <$name>, an operating-system header"
            bad=1
        fi
    done < <(grep -H -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$dir"*.h "$dir"*.cpp 2>/dev/null)
done
# Calls, not comments or a field of the same name.
ending_calls='(^|[^.>_[:alnum:]])(end_process|end_process_telling|end_as_requested|output_lost|exit|_exit|_Exit|quick_exit|abort)[[:space:]]*\('
for file in "$src"/*/*.h "$src"/*/*.cpp; do
    [ -e "$file" ] || continue
    case "${file#"$src"/}" in
    commands/* | driver/* | platform/process_end.*) continue ;;
    esac
    while IFS= read -r hit; do
        echo "${file#"$src"/}:${hit%%:*} ends the process, which only commands/ and driver/ do: ${hit#*:}"
        bad=1
    done < <(sed -E 's://.*$::' "$file" | grep -n -E "$ending_calls")
done
[ "$bad" = 0 ] && echo "layers in order: ${layers[*]}; the process ended only from commands/ and driver/"
exit "$bad"
