// Gives every layer's object library at least one source while the layer is being built up.
