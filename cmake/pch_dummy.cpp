// Anchor for targets whose only job is a precompiled header.
