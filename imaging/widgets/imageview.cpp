// The image view lives here.
