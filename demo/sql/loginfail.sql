# Failed logins within SECURITY LOGINWINDOW: the account (0 for a name of no
# account) and the remote address. Older rows are removed by the program.
CREATE TABLE loginfail (
  RECNO INT UNSIGNED NOT NULL AUTO_INCREMENT,
  USER INT NOT NULL DEFAULT 0,
  REMOTE VARCHAR(64) NOT NULL DEFAULT '',
  DATE INT NOT NULL,
  PRIMARY KEY (RECNO),
  KEY USER (USER),
  KEY REMOTE (REMOTE)
) ENGINE=InnoDB COMMENT='Failed logins';
