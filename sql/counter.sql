# Hit counter: one row per template, counted by <!---(HITCOUNTER)--->.
# Shipped with the engine; section IMPORT can name this file.
CREATE TABLE counter (
  html VARCHAR(255) NOT NULL,
  hits INT UNSIGNED NOT NULL DEFAULT 0,
  PRIMARY KEY (html)
) ENGINE=InnoDB;
