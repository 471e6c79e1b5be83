# Stands in for cv2 when the tests run as on a machine without it (tests/CMakeLists.txt).
raise ImportError("cv2 hidden for the tests")
