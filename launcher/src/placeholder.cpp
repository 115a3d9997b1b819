// launcher core (placeholder)
