# Hit counter: one row per template name, counted by the expression block
# <!---(HITCOUNTER TEMP_HITCOUNTER_DISPLAY)--->.
CREATE TABLE counter (
  html VARCHAR(255) NOT NULL,
  hits INT UNSIGNED NOT NULL DEFAULT 0,
  PRIMARY KEY (html)
) ENGINE=InnoDB COMMENT='Page hits';
