// The target that compiles a precompiled header, which the others then reuse.
