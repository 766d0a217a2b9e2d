/* The digest of the three bytes "abc" (length word 24) in each width, in hexadecimal:
 * the known answer that the C tests, the examples' expected output and the install check
 * compare with. The C++ table of known answers (known_answers.hpp) takes its "abc" rows
 * from here, and the build reads the same strings from this file for the examples. Keep
 * each macro a run of quoted lines of hexadecimal digits. */
#ifndef VESK_TEST_KNOWN_ANSWERS_H
#define VESK_TEST_KNOWN_ANSWERS_H

#define VESK_TEST_ABC_DIGEST_W64                                      \
    "156f52ffa2f68e7b1b627007fb6d8bc9bfd1b0412a32ad451ba33f2dbb055ec4" \
    "8686e7e88f889d7f330a549a6a702890bd1ccfe0a7cd24072a8ada93f3aafc0c"

#define VESK_TEST_ABC_DIGEST_W128                                     \
    "60329a28721dd648da9433c0e50a5005b76b6f455c6e69b305b5698bd71acaab" \
    "0e77d2c0dd2359370faa6a11e8b5a519e5b261294c34a8f887b7c9e72a63aab1" \
    "ba122c7d0f2ec3c23398cb8e6e342d07c3cd0e41b86bd55df47b153b4f3e6725" \
    "36d3f3b603260b81bfcabf42d0965d2e14e647e1e3003fb69ddd0e5a66ea6594"

#endif
