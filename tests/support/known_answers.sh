# Sourced by the shell checks: known_answer <macro> prints the hexadecimal digest that a
# macro of tests/support/known_answers.h spells out, as one string. The caller sets
# `root` to the top of the source tree.
known_answer() {
  sed -n "/^#define $1\\>/,/[^\\]\$/p" "$root/tests/support/known_answers.h" |
    grep -o '"[0-9a-f]*"' | tr -d '"\n'
}
