// The import formats beyond PNG and JPEG live here.
