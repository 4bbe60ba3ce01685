-- Finishes the package that wixl builds from cmake/vardello.wxs: the parts of
-- the register folder's rule that wixl cannot write. One statement a line,
-- each run by msibuild -q (cmake/release.cmake); lines starting with -- are
-- comments.
--
-- The search: VARDELLO_REGISTER_FOUND holds the path of
-- Documents\Vardello\zqvmailer.dbf when that file is there (depth 0: that
-- folder only), before any component is costed.
CREATE TABLE `DrLocator` (`Signature_` CHAR(72) NOT NULL, `Parent` CHAR(72), `Path` CHAR(255), `Depth` SHORT PRIMARY KEY `Signature_`, `Parent`, `Path`)
INSERT INTO `Signature` (`Signature`, `FileName`) VALUES ('RegisterTableFile', 'zqvmailer.dbf')
INSERT INTO `DrLocator` (`Signature_`, `Path`, `Depth`) VALUES ('RegisterTableFile', '[PersonalFolder]Vardello', 0)
INSERT INTO `AppSearch` (`Property`, `Signature_`) VALUES ('VARDELLO_REGISTER_FOUND', 'RegisterTableFile')
INSERT INTO `InstallUISequence` (`Action`, `Sequence`) VALUES ('AppSearch', 50)
INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('AppSearch', 50)
UPDATE `Property` SET `Value` = 'WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;VARDELLO_REGISTER_FOUND' WHERE `Property` = 'SecureCustomProperties'
-- The empty register goes in only where no register table is: a false
-- component condition leaves the component alone in every install, upgrade,
-- repair and uninstall.
UPDATE `Component` SET `Condition` = 'NOT VARDELLO_REGISTER_FOUND' WHERE `Component` = 'RegisterTable'
-- msidbComponentAttributesNeverOverwrite (128): the same rule as Windows
-- Installer's own component bit, which wixl does not write.
UPDATE `Component` SET `Attributes` = 128 WHERE `Component` = 'RegisterTable'
