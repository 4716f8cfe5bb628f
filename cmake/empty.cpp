// Keeps the core library non-empty while a subsystem has no sources yet.
