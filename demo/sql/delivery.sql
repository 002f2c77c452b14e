# Delivery methods: PROD_NO is the method's number as the basket row keeps
# it; the charge is in the price column (PRICE_RECM), free from a basket value
# of deliv_free; CASH "T" collects cash on delivery and needs a cash payment; COUNTRY lists the country codes that may choose the method
# ("0049" is the shop's default country for visitors who are not logged in).
CREATE TABLE delivery (
  DELIVERY INT NOT NULL,
  PROD_NO VARCHAR(25) NOT NULL DEFAULT '',
  eng VARCHAR(64) NOT NULL DEFAULT '',
  ger VARCHAR(64) NOT NULL DEFAULT '',
  PRICE_RECM DECIMAL(10,2) NOT NULL DEFAULT 0,
  deliv_free DECIMAL(10,2) NOT NULL DEFAULT 0,
  CASH CHAR(1) NOT NULL DEFAULT 'F',
  COUNTRY VARCHAR(128) NOT NULL DEFAULT '',
  ORDER_MIN DECIMAL(10,2) NOT NULL DEFAULT 0,
  CRED_LIMIT DECIMAL(10,2) NOT NULL DEFAULT 0,
  PRIMARY KEY (DELIVERY)
) ENGINE=InnoDB COMMENT='Delivery methods';
INSERT INTO delivery (DELIVERY, PROD_NO, eng, ger, PRICE_RECM, deliv_free, CASH, COUNTRY) VALUES
(1, '1', 'Parcel (free from 50 EUR)', 'Paket (ab 50 EUR frei)', 4.90, 50, 'F', '0049,49,43'),
(2, '2', 'Cash on delivery', 'Nachnahme', 8.00, 1000, 'T', '0049,49'),
(3, '3', 'Express', 'Express', 12.00, 1000, 'F', '0049,49,43'),
(4, '4', 'International parcel (free from 100 EUR)', 'Auslandspaket (ab 100 EUR frei)', 14.90, 100, 'F', '41,44');
