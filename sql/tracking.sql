# Visitor tracking: one row per tracking id, kept current by the requests of its visit and
# handed to a new visitor after SECURITY TRACKINGTIMEFRAME days of idleness.
# Shipped with the engine; section IMPORT can name this file.
CREATE TABLE tracking (
  RECNO INT UNSIGNED NOT NULL AUTO_INCREMENT,
  TRACKING VARCHAR(64) NOT NULL DEFAULT '',
  USER INT NOT NULL DEFAULT 0,
  LANGUAGE CHAR(3) NOT NULL DEFAULT '',
  FILTER TEXT NOT NULL DEFAULT '',
  DATE INT NOT NULL DEFAULT 0,
  REMOTE_ADDR VARCHAR(64) NOT NULL DEFAULT '',
  PRIMARY KEY (RECNO),
  KEY TRACKING (TRACKING),
  KEY DATE (DATE)
) ENGINE=InnoDB;
