// Evidence kit benchmarks.
