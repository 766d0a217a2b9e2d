// placeholder: W64 AVX2 kernel
