// Builds the test framework's precompiled header that every test binary reuses.
