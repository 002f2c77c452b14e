# Countries with their captions per language; vat "T": customers there pay tax.
CREATE TABLE country (
  COUNTRY INT NOT NULL,
  CAPTION VARCHAR(64) NOT NULL DEFAULT '',
  ger VARCHAR(64) NOT NULL DEFAULT '',
  eng VARCHAR(64) NOT NULL DEFAULT '',
  vat CHAR(1) NOT NULL DEFAULT 'T',
  PRIMARY KEY (COUNTRY)
) ENGINE=InnoDB COMMENT='Countries';
INSERT INTO country (COUNTRY, CAPTION, ger, eng, vat) VALUES
(49, 'Germany', 'Deutschland', 'Germany', 'T'),
(43, 'Austria', 'Österreich', 'Austria', 'T'),
(41, 'Switzerland', 'Schweiz', 'Switzerland', 'F'),
(44, 'United Kingdom', 'Vereinigtes Königreich', 'United Kingdom', 'F');
