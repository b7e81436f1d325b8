// The tests' precompiled header is built with this unit (cmake/tavrin.cmake, tavrin_test_pch).
