# Payment methods; COUNTRY lists the country codes that may choose the method.
# Shipped with the engine; section IMPORT can name this file.
CREATE TABLE payment (
  PAYMENT INT NOT NULL,
  PROD_NO VARCHAR(25) NOT NULL DEFAULT '',
  eng VARCHAR(64) NOT NULL DEFAULT '',
  ger VARCHAR(64) NOT NULL DEFAULT '',
  PRICE_RECM DECIMAL(10,2) NOT NULL DEFAULT 0,
  CASH CHAR(1) NOT NULL DEFAULT 'F',
  COUNTRY VARCHAR(128) NOT NULL DEFAULT '',
  PRIMARY KEY (PAYMENT)
) ENGINE=InnoDB;
