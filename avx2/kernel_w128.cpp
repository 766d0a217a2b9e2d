// placeholder: W128 AVX2 kernel
