// Picture processing lives here.
