# Password reset links: the SHA-256 of each mailed token with its user and
# time. A spent or replaced token keeps its row with an empty TOKEN for an
# hour, so that the mails of the hour can be counted.
CREATE TABLE pwreset (
  RECNO INT UNSIGNED NOT NULL AUTO_INCREMENT,
  USER INT NOT NULL,
  TOKEN CHAR(64) NOT NULL DEFAULT '',
  DATE INT NOT NULL,
  PRIMARY KEY (RECNO),
  KEY USER (USER),
  KEY TOKEN (TOKEN)
) ENGINE=InnoDB COMMENT='Password reset tokens';
