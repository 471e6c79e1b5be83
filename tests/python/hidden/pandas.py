# Stands in for pandas when the tests run as on a machine without it (tests/CMakeLists.txt).
raise ImportError("pandas hidden for the tests")
