#!/usr/bin/env bash
# The Debian package that cpack builds: its fields and declared dependencies, its files unpacked into a fresh
# root with the program run from there, and an install and a purge by dpkg itself in another fresh root.
source "$(dirname "$0")/lib.sh"
build=$2
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  exit 1
}
deb=$(echo "$work"/package/*.deb)
expect "the package's name, version and architecture" "quorvel 2.0.0 $(dpkg --print-architecture)" \
  "$(dpkg-deb -f "$deb" Package Version Architecture | cut -d' ' -f2 | paste -sd' ')"
depends=$(dpkg-deb -f "$deb" Depends)

# Every library the program links or loads comes from a declared dependency that this system has installed.
dpkg -x "$deb" "$work/root"
libraries=$(readelf -d "$work/root/usr/bin/quorvel" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
libraries+=$'\n'$(strings "$build/quorvel" | grep -xE 'libcurl\.so\.[0-9]+')
multiarch=$(gcc -print-multiarch)
undeclared=""
for library in $libraries; do
  owner=$(dpkg -S "*/$multiarch/$library" 2>/dev/null | head -1 | cut -d: -f1)
  if [[ -z $owner || ! ", $depends" =~ ,\ $owner(\ |,|$) ]]; then undeclared+="$library ($owner) "; fi
done
expect "the libraries it links and loads are declared ($depends)" "" "$undeclared"
expect "libcurl, loaded at run time, is declared" "libcurl4 (>= 7.85.0)" "$(grep -oE 'libcurl4 \([^)]*\)' <<<"$depends")"
missing=""
for package in $(sed -E 's/\([^)]*\)//g; s/,/ /g' <<<"$depends"); do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+="$package "
done
expect "the declared dependencies are installed here" "" "$missing"

expect "the program runs from the unpacked root" "quorvel version 2.0.0" "$("$work/root/usr/bin/quorvel" --version)"
expect "its files" "/usr/bin/quorvel
/usr/share/bash-completion/completions/quorvel
/usr/share/fish/vendor_completions.d/quorvel.fish
/usr/share/man/man1/quorvel-completion-bash.1
/usr/share/man/man1/quorvel-key-save.1
/usr/share/man/man1/quorvel.1
/usr/share/zsh/vendor-completions/_quorvel" \
  "$(cd "$work/root" && find . -type f | sed 's/^\.//' | grep -E '/quorvel$|/_quorvel$|\.fish$|/quorvel(-key-save|-completion-bash)?\.1$' | sort)"

# dpkg itself installs it into an empty root and purges it again, leaving nothing behind.
target=$work/target
mkdir -p "$target/var/lib/dpkg/info" "$target/var/lib/dpkg/updates" "$target/var/lib/dpkg/triggers"
touch "$target/var/lib/dpkg/status" "$target/var/lib/dpkg/available"
dpkg_in_target=(dpkg --root="$target" --log=/dev/null --force-not-root --force-script-chrootless)
"${dpkg_in_target[@]}" --force-depends -i "$deb" >"$work/dpkg.log" 2>&1 || cat "$work/dpkg.log"
expect "dpkg installs it" "install ok installed" \
  "$(dpkg-query --admindir="$target/var/lib/dpkg" -W -f='${Status}' quorvel 2>&1)"
expect "and the program runs" "quorvel version 2.0.0" "$("$target/usr/bin/quorvel" --version 2>&1)"
"${dpkg_in_target[@]}" -P quorvel >>"$work/dpkg.log" 2>&1 || cat "$work/dpkg.log"
expect "dpkg purges it, leaving no file" "" "$(find "$target" -path "$target/var/lib/dpkg" -prune -o -type f -print)"
finish
