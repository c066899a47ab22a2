# Seconds after which a test fails instead of stalling the suite.
# Over 5x the slowest test on one loaded core: sanitized 4 min, under Wine (10x release) 6 min.
set(TARVEK_TEST_TIMEOUT 1800)
