# The test suites of wine_host_tests; each runs as one CTest test with label windows.
# (PointerOnX is tests/host/windows/pointer-check: it asks the X server, from outside Wine.)
set(NEVLOR_WINE_SUITES InputChannel Permissions Installed NoticeBar Window WindowContent Dpi Console Program)
