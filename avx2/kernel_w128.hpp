// placeholder: W128 AVX2 round and inline permutation
#pragma once
