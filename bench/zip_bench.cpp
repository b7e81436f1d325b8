// Zip and chooser benchmarks.
