#!/bin/sh
# Checks that a manual page documents every switch of the program and every
# function of its function table.
#   check_manual.sh PROGRAM MANUAL SOURCE_DIR
# The switches come from the program's usage text (-h), the functions from the
# table that defines function_table under SOURCE_DIR/src, so the check follows
# both tables. A switch counts as documented when the page names it as a word;
# a function when the page shows a call "$(name ". Prints what is missing and
# exits with 1 when anything is.
set -u
program=$1 manual=$2 source_dir=$3

# The page's text with font changes, "\&" and "\-" undone.
text=$(sed -e 's/\\f[BIRP]//g' -e 's/\\f([A-Z][A-Z]//g' -e 's/\\&//g' -e 's/\\-/-/g' "$manual")

switches=$("$program" -h | sed -n 's/^  \(-[^ ].*\)$/\1/p' | sed 's/  .*//' |
  tr ',' '\n' | sed -e 's/^ *//' -e 's/[ =[].*//')

table_file=$(grep -rl --include='*.cc' --exclude='*_test.cc' 'function_table\[[^]]*\] *= *{' "$source_dir/src" | head -n 1)
functions=$(sed -n '/function_table\[[^]]*\] *= *{/,/^};/p' "$table_file" |
  grep -o '{"[^"]*"' | sed -e 's/^{"//' -e 's/"$//')

status=0
count() { printf '%s\n' "$1" | grep -c .; }
if [ "$(count "$switches")" -lt 25 ] || [ "$(count "$functions")" -lt 22 ]; then
  echo "could not read the switch and function tables"
  status=1
fi
for switch in $switches; do
  printf '%s\n' "$text" | grep -Eq -- "(^|[^[:alnum:]-])$switch([^[:alnum:]-]|\$)" ||
    { echo "not in the manual: switch $switch"; status=1; }
done
for function in $functions; do
  printf '%s\n' "$text" | grep -Fq -- "\$($function " ||
    { echo "not in the manual: function $function"; status=1; }
done
exit $status
