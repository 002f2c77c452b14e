# Failed logins within SECURITY LOGINWINDOW: the account (0 for a name of no
# account) and the remote address. Older rows are removed by the program.
CREATE TABLE loginfail (
  USER INT NOT NULL DEFAULT 0,
  REMOTE VARCHAR(64) NOT NULL DEFAULT '',
  DATE INT NOT NULL,
  KEY USER (USER),
  KEY REMOTE (REMOTE)
) COMMENT='Failed logins';
