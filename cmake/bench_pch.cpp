// Builds the precompiled header that every benchmark reuses.
